// Writes the fuzz seed corpus: small sound databases covering every page
// kind, inline and paged nested buckets, overflow values, trees of two and
// three levels, unaligned nested values and several page sizes.
//
// Usage: vorn-make-corpus DIR
#include <cstdio>
#include <string>

#include "dbwriter/db_writer.h"

namespace {

using vorn::dbwriter::BucketSpec;
using vorn::dbwriter::WriterOptions;

std::string Int64(int64_t v) {
  std::string s(1, '\x03');
  for (int i = 0; i < 8; ++i) s += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  return s;
}

BucketSpec Mixed() {
  BucketSpec b;
  b.Put("bool", std::string("\x01\x01", 2));
  b.Put("int32", std::string("\x02\x2c\x01\x00\x00", 5));
  b.Put("int64", Int64(-5));
  b.Put("float", std::string("\x04\x00\x00\x00\x00\x00\x00\xf8\x3f", 9));
  b.Put("string", "\x05hello\nworld");
  b.Put("time", std::string("\x06\x01\x00\x00\x00\x0e\xd7\xd2\x61\xbf\x07\x54\xd4\xc0\x00\x3c", 16));
  b.Put("nil", "\x07");
  b.Put("empty", "");
  b.Put("unknown", "\xc8\x01");
  return b;
}

BucketSpec Many(int n, size_t per_leaf, size_t per_branch) {
  BucketSpec b;
  for (int i = 0; i < n; ++i) b.Put("k" + std::to_string(1000 + i), Int64(i));
  b.MaxKeysPerLeaf(per_leaf).MaxKeysPerBranch(per_branch).NeverInline();
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-make-corpus DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  int written = 0;
  auto emit = [&](const std::string& name, const BucketSpec& root, WriterOptions opts) {
    auto img = vorn::dbwriter::Build(root, opts);
    if (vorn::dbwriter::WriteFile(dir + "/" + name, img.bytes)) ++written;
  };

  for (uint32_t ps : {512u, 1024u, 4096u}) {
    WriterOptions o;
    o.page_size = ps;
    std::string p = std::to_string(ps);

    emit("empty-" + p, BucketSpec(), o);
    emit("mixed-" + p, BucketSpec().Nest("values", Mixed()), o);

    BucketSpec nested;
    nested.Nest("inline", BucketSpec().Put("a", "\x05" "1"));
    nested.Nest("paged", Mixed().NeverInline());
    nested.Nest("deep", BucketSpec().Nest("l2", BucketSpec().Nest("l3", BucketSpec().Put("x", "\x05y"))));
    emit("nested-" + p, nested, o);

    emit("two-level-" + p, BucketSpec().Nest("b", Many(24, 4, 0)), o);
    emit("three-level-" + p, BucketSpec().Nest("b", Many(40, 3, 3)), o);

    BucketSpec gaps = Many(12, 3, 0);
    gaps.EmptyLeafAfter(0).EmptyLeafAfter(2);
    emit("empty-leaves-" + p, BucketSpec().Nest("b", gaps), o);

    emit("overflow-" + p, BucketSpec().Put("big", "\x05" + std::string(ps * 2 + 7, 'o')).Put("small", "\x05s"), o);

    WriterOptions u = o;
    u.unaligned_nested_values = true;
    emit("unaligned-" + p, nested, u);

    WriterOptions t = o;
    t.txid = 6;
    emit("txid6-" + p, BucketSpec().Put("k", "\x05v"), t);
  }
  std::printf("%d seed files in %s\n", written, dir.c_str());
  return written > 0 ? 0 : 1;
}
