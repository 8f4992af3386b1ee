// libFuzzer entry: arbitrary bytes as a database file, through the whole
// read path.
#include <unistd.h>

#include <string>

#include "fuzz/read_path_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = "/dev/shm/vorn-fuzz-" + std::to_string(::getpid()) + ".db";
  vorn::fuzz::DriveReadPath(data, size, scratch);
  return 0;
}
