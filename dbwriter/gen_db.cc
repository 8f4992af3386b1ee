// vorn-gen-db: writes example store files for benchmarks and manual runs.
//
//   vorn-gen-db big-keys OUT N [VALUE_BYTES] [PAGE_SIZE]
//       one bucket "data" with N short keys; values carry a type tag byte
//       (9 bytes: a 64-bit integer, otherwise a string padded to the length)
//   vorn-gen-db nested OUT BUCKETS KEYS [PAGE_SIZE]
//       BUCKETS buckets of KEYS integer keys each under the root
//
// Prints the key count, file size and how long each step took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"

namespace {

using vorn::dbwriter::BucketSpec;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string KeyName(uint64_t i) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "key-%010llu", static_cast<unsigned long long>(i));
  return std::string(buf, static_cast<size_t>(n));
}

std::string Value(uint64_t i, size_t bytes) {
  if (bytes == 0) return {};
  if (bytes == 9) return vorn::codec::EncodeInt64(static_cast<int64_t>(i));
  std::string text(bytes - 1, '\0');
  for (size_t b = 1; b < bytes; ++b) text[b - 1] = static_cast<char>('a' + (i + b) % 26);
  return vorn::codec::EncodeString(text);
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorn-gen-db big-keys OUT N [VALUE_BYTES] [PAGE_SIZE]\n"
               "       vorn-gen-db nested OUT BUCKETS KEYS [PAGE_SIZE]\n");
  return 2;
}

uint64_t Arg(int argc, char** argv, int i, uint64_t fallback) {
  return i < argc ? std::strtoull(argv[i], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::string shape = argv[1];
  std::string out = argv[2];
  vorn::dbwriter::WriterOptions options;
  uint64_t keys = 0;

  auto t0 = Clock::now();
  BucketSpec root;
  if (shape == "big-keys") {
    keys = Arg(argc, argv, 3, 0);
    size_t value_bytes = Arg(argc, argv, 4, 9);
    options.page_size = static_cast<uint32_t>(Arg(argc, argv, 5, 4096));
    BucketSpec data;
    data.Reserve(keys);
    for (uint64_t i = 0; i < keys; ++i) data.Put(KeyName(i), Value(i, value_bytes));
    root.Nest("data", std::move(data));
  } else if (shape == "nested" && argc >= 5) {
    uint64_t buckets = Arg(argc, argv, 3, 0);
    uint64_t per_bucket = Arg(argc, argv, 4, 0);
    options.page_size = static_cast<uint32_t>(Arg(argc, argv, 5, 4096));
    root.Reserve(buckets);
    for (uint64_t b = 0; b < buckets; ++b) {
      BucketSpec child;
      child.Reserve(per_bucket);
      for (uint64_t i = 0; i < per_bucket; ++i) child.Put(KeyName(i), Value(i, 9));
      root.Nest("bucket-" + std::to_string(b), std::move(child));
    }
    keys = buckets * per_bucket;
  } else {
    return Usage();
  }

  auto t1 = Clock::now();
  vorn::dbwriter::Image img = vorn::dbwriter::Build(root, options);
  auto t2 = Clock::now();
  if (!vorn::dbwriter::WriteFile(out, img.bytes)) {
    std::fprintf(stderr, "vorn-gen-db: cannot write %s\n", out.c_str());
    return 1;
  }
  auto t3 = Clock::now();
  std::printf("%s: %llu keys, %zu bytes, %llu pages of %u bytes\n", out.c_str(),
              static_cast<unsigned long long>(keys), img.bytes.size(),
              static_cast<unsigned long long>(img.layout.page_count), options.page_size);
  std::printf("describe %.3f s, build %.3f s, write %.3f s, total %.3f s\n", Seconds(t0, t1),
              Seconds(t1, t2), Seconds(t2, t3), Seconds(t0, t3));
  return 0;
}
