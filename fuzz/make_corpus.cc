// Writes the fuzz seed corpus: small sound databases covering every page
// kind, inline and paged nested buckets, overflow values, trees of two and
// three levels, unaligned nested values, a free list, every value type with
// the payloads its decoder treats apart, keys the shell has to quote or
// escape, more rows and buckets than its listings show, and several page
// sizes.
//
// Usage: vorn-make-corpus DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"

namespace {

using vorn::dbwriter::BucketSpec;
using vorn::dbwriter::WriterOptions;
using namespace vorn::codec;

BucketSpec Mixed() {
  BucketSpec b;
  b.Put("bool", EncodeBool(true));
  b.Put("int32", EncodeInt32(300));
  b.Put("int64", EncodeInt64(-5));
  b.Put("float", EncodeFloat64(1.5));
  b.Put("string", EncodeString("hello\nworld"));
  b.Put("time", EncodeDatetime({1, 63750431167, 123000000, 60, 0}));
  b.Put("nil", EncodeNil());
  b.Put("empty", "");
  b.Put("unknown", "\xc8\x01");
  return b;
}

// The payloads each decoder treats apart: limits, special floats, zones,
// text that needs escaping, payloads too short or too long for their tag.
BucketSpec Values() {
  BucketSpec b;
  b.Put("bool-false", EncodeBool(false)).Put("bool-odd", EncodeTagged(TypeBool, "\x02"));
  b.Put("int32-min", EncodeInt32(INT32_MIN)).Put("int32-short", EncodeTagged(TypeInt32, "\x01"));
  b.Put("int64-min", EncodeInt64(INT64_MIN)).Put("int64-max", EncodeInt64(INT64_MAX));
  b.Put("float-nan", EncodeFloat64(std::nan("")))
      .Put("float-inf", EncodeFloat64(-HUGE_VAL))
      .Put("float-tiny", EncodeFloat64(5e-324));
  b.Put("float-big", EncodeFloat64(1e300)).Put("float-neg0", EncodeFloat64(-0.0));
  b.Put("time-utc", EncodeDatetime({1, 63082281600, 5, -1, 0}))
      .Put("time-zone", EncodeDatetime({2, 63082281600, 999999999, 330, 30}));
  b.Put("time-west", EncodeDatetime({1, 1, 0, -600, 0}))
      .Put("time-far", EncodeDatetime({1, 0x7FFFFFFFFFFFFFF0, 0, 0, 0}));
  b.Put("time-bad", EncodeDatetime({1, 63082281600, 1000000000, 0, 0}))
      .Put("time-v3", EncodeTagged(TypeTime, "\x03"));
  b.Put("string-empty", EncodeString(""))
      .Put("string-long", EncodeString(std::string(120, 'x') + "\nend"));
  b.Put("string-ctl", EncodeString("tab\there\x1b[31mred\x7f\r"));
  b.Put("string-utf8",
        EncodeString("gr\xc3\xbc\xc3\x9f \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 e\xcc\x81"));
  b.Put("string-bad", EncodeString("\xff\xfe\xc3(\xed\xa0\x80"));
  b.Put("tag-zero", std::string("\x00", 1)).Put("tag-unknown", "\x09payload");
  return b;
}

// Keys a user has to quote or that a terminal must not get raw.
BucketSpec AwkwardKeys() {
  BucketSpec b;
  b.Put("with space", EncodeString("1"))
      .Put("\"quoted\"", EncodeString("2"))
      .Put("count", EncodeString("3"));
  b.Put("dot.ted", EncodeString("4"))
      .Put("esc\x1b[2J", EncodeString("5"))
      .Put("\xff\xfe", EncodeString("6"));
  b.Put("\xe4\xb8\xad", EncodeString("7")).Put("--keys", EncodeString("8"));
  b.Nest("ls", BucketSpec().Put("x", EncodeString("y")));
  b.Nest("a b", BucketSpec().Put("x", EncodeString("y")));
  return b;
}

BucketSpec Many(int n, size_t per_leaf, size_t per_branch) {
  BucketSpec b;
  for (int i = 0; i < n; ++i) b.Put("k" + std::to_string(1000 + i), EncodeInt64(i));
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
    nested.Nest("inline", BucketSpec().Put("a", EncodeString("1")));
    nested.Nest("paged", Mixed().NeverInline());
    nested.Nest(
        "deep",
        BucketSpec().Nest("l2", BucketSpec().Nest("l3", BucketSpec().Put("x", EncodeString("y")))));
    emit("nested-" + p, nested, o);

    // Trees of many pages at the small page sizes only: the same shapes in
    // fewer bytes keep each run, and so the fuzzer, fast.
    if (ps < 4096) {
      emit("two-level-" + p, BucketSpec().Nest("b", Many(24, 4, 0)), o);
      emit("three-level-" + p, BucketSpec().Nest("b", Many(40, 3, 3)), o);
      BucketSpec gaps = Many(12, 3, 0);
      gaps.EmptyLeafAfter(0).EmptyLeafAfter(2);
      emit("empty-leaves-" + p, BucketSpec().Nest("b", gaps), o);
    }

    emit("overflow-" + p,
         BucketSpec()
             .Put("big", EncodeString(std::string(ps * 2 + 7, 'o')))
             .Put("small", EncodeString("s")),
         o);

    WriterOptions u = o;
    u.unaligned_nested_values = true;
    emit("unaligned-" + p, nested, u);

    WriterOptions t = o;
    t.txid = 6;
    emit("txid6-" + p, BucketSpec().Put("k", EncodeString("v")), t);

    emit("values-" + p, BucketSpec().Nest("v", Values()).Put("top", EncodeString("1")), o);
    emit("keys-" + p, AwkwardKeys(), o);

    // An older commit left behind: its root is on the free list.
    WriterOptions f = o;
    f.both_metas_current = false;
    f.txid = 3;
    emit("freelist-" + p, BucketSpec().Nest("b", Many(8, 0, 0)).Put("k", EncodeString("v")), f);
  }

  // More rows than a listing shows by default, more buckets than tree
  // shows per bucket, and deeper than the prompt spells out.
  WriterOptions small;
  small.page_size = 512;
  emit("many-keys-512", BucketSpec().Nest("b", Many(130, 0, 0)), small);
  BucketSpec wide;
  for (int i = 0; i < 55; ++i)
    wide.Nest("n" + std::to_string(100 + i), BucketSpec().Put("k", EncodeString("v")));
  emit("many-buckets-1024", BucketSpec().Nest("w", wide), WriterOptions{.page_size = 1024});
  BucketSpec deep = BucketSpec().Put("leaf", EncodeString("bottom"));
  for (int i = 7; i >= 1; --i)
    deep = BucketSpec().Nest("d" + std::to_string(i), deep).Put("v", EncodeInt64(i));
  emit("deep-512", deep, small);
  // An inline bucket that holds a bucket of its own, which the store never
  // writes but a reader has to follow.
  BucketSpec holder;
  holder.Nest("inner", BucketSpec().Put("x", EncodeString("y")))
      .Put("a", EncodeString("1"))
      .ForceInline();
  emit("inline-holds-bucket-1024", BucketSpec().Nest("holder", holder),
       WriterOptions{.page_size = 1024});
  std::printf("%d seed files in %s\n", written, dir.c_str());
  return written > 0 ? 0 : 1;
}
