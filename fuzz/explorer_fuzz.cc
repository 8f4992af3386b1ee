// libFuzzer entry: arbitrary bytes as a database file, with matching meta
// checksums, through the whole read path.
#include <unistd.h>

#include <string>

#include "fuzz/read_path_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = "/dev/shm/vorn-fuzz-" + std::to_string(::getpid()) + ".db";
  // Mutations would nearly always break a meta checksum and end at the open;
  // with the checksums made to match they reach the pages behind.
  const std::string image = vorn::fuzz::WithRepairedChecksums(data, size);
  vorn::fuzz::DriveReadPath(reinterpret_cast<const uint8_t*>(image.data()), image.size(), scratch);
  return 0;
}
