// libFuzzer entry: arbitrary bytes as a database file, with matching meta
// checksums, through the whole read path and the shell's commands. Inputs
// are changed by a mutator that knows the file format, so that most of
// them stay deep: a field of a page, an element or a value at a time
// rather than random bytes that break the tree near its root.
#include <unistd.h>

#include <string>

#include "fuzz/image_mutator.h"
#include "fuzz/read_path_driver.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = "/dev/shm/vorn-fuzz-" + std::to_string(::getpid()) + ".db";
  (void)vorn::fuzz::RunFuzzInput(data, size, scratch);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  return vorn::fuzz::MutateImage(data, size, max_size, seed, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  return vorn::fuzz::CrossImages(data1, size1, data2, size2, out, max_out_size, seed);
}
