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

std::string Time(uint8_t version, uint64_t seconds, uint32_t nanos, int16_t zone_minutes) {
  std::string s(1, '\x06');
  s += static_cast<char>(version);
  for (int i = 7; i >= 0; --i) s += static_cast<char>(seconds >> (8 * i));
  for (int i = 3; i >= 0; --i) s += static_cast<char>(nanos >> (8 * i));
  s += static_cast<char>(static_cast<uint16_t>(zone_minutes) >> 8);
  s += static_cast<char>(zone_minutes & 0xFF);
  if (version == 2) s += '\x1e';
  return s;
}

std::string Float(double v) {
  std::string s(1, '\x04');
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) s += static_cast<char>(bits >> (8 * i));
  return s;
}

// The payloads each decoder treats apart: limits, special floats, zones,
// text that needs escaping, payloads too short or too long for their tag.
BucketSpec Values() {
  BucketSpec b;
  b.Put("bool-false", std::string("\x01\x00", 2)).Put("bool-odd", std::string("\x01\x02", 2));
  b.Put("int32-min", std::string("\x02\x00\x00\x00\x80", 5)).Put("int32-short", std::string("\x02\x01", 2));
  b.Put("int64-min", Int64(INT64_MIN)).Put("int64-max", Int64(INT64_MAX));
  b.Put("float-nan", Float(std::nan(""))).Put("float-inf", Float(-HUGE_VAL)).Put("float-tiny", Float(5e-324));
  b.Put("float-big", Float(1e300)).Put("float-neg0", Float(-0.0));
  b.Put("time-utc", Time(1, 63082281600, 5, -1)).Put("time-zone", Time(2, 63082281600, 999999999, 330));
  b.Put("time-west", Time(1, 1, 0, -600)).Put("time-far", Time(1, 0x7FFFFFFFFFFFFFF0, 0, 0));
  b.Put("time-bad", Time(1, 63082281600, 1000000000, 0)).Put("time-v3", std::string("\x06\x03", 2));
  b.Put("string-empty", "\x05").Put("string-long", "\x05" + std::string(120, 'x') + "\nend");
  b.Put("string-ctl", "\x05tab\there\x1b[31mred\x7f\r");
  b.Put("string-utf8", "\x05gr\xc3\xbc\xc3\x9f \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 e\xcc\x81");
  b.Put("string-bad", "\x05\xff\xfe\xc3(\xed\xa0\x80");
  b.Put("tag-zero", std::string("\x00", 1)).Put("tag-unknown", "\x09payload");
  return b;
}

// Keys a user has to quote or that a terminal must not get raw.
BucketSpec AwkwardKeys() {
  BucketSpec b;
  b.Put("with space", "\x05" "1").Put("\"quoted\"", "\x05" "2").Put("count", "\x05" "3");
  b.Put("dot.ted", "\x05" "4").Put("esc\x1b[2J", "\x05" "5").Put("\xff\xfe", "\x05" "6");
  b.Put("\xe4\xb8\xad", "\x05" "7").Put("--keys", "\x05" "8");
  b.Nest("ls", BucketSpec().Put("x", "\x05y"));
  b.Nest("a b", BucketSpec().Put("x", "\x05y"));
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

    // Trees of many pages at the small page sizes only: the same shapes in
    // fewer bytes keep each run, and so the fuzzer, fast.
    if (ps < 4096) {
      emit("two-level-" + p, BucketSpec().Nest("b", Many(24, 4, 0)), o);
      emit("three-level-" + p, BucketSpec().Nest("b", Many(40, 3, 3)), o);
      BucketSpec gaps = Many(12, 3, 0);
      gaps.EmptyLeafAfter(0).EmptyLeafAfter(2);
      emit("empty-leaves-" + p, BucketSpec().Nest("b", gaps), o);
    }

    emit("overflow-" + p, BucketSpec().Put("big", "\x05" + std::string(ps * 2 + 7, 'o')).Put("small", "\x05s"), o);

    WriterOptions u = o;
    u.unaligned_nested_values = true;
    emit("unaligned-" + p, nested, u);

    WriterOptions t = o;
    t.txid = 6;
    emit("txid6-" + p, BucketSpec().Put("k", "\x05v"), t);

    emit("values-" + p, BucketSpec().Nest("v", Values()).Put("top", "\x05" "1"), o);
    emit("keys-" + p, AwkwardKeys(), o);

    // An older commit left behind: its root is on the free list.
    WriterOptions f = o;
    f.both_metas_current = false;
    f.txid = 3;
    emit("freelist-" + p, BucketSpec().Nest("b", Many(8, 0, 0)).Put("k", "\x05v"), f);
  }

  // More rows than a listing shows by default, more buckets than tree
  // shows per bucket, and deeper than the prompt spells out.
  WriterOptions small;
  small.page_size = 512;
  emit("many-keys-512", BucketSpec().Nest("b", Many(130, 0, 0)), small);
  BucketSpec wide;
  for (int i = 0; i < 55; ++i) wide.Nest("n" + std::to_string(100 + i), BucketSpec().Put("k", "\x05v"));
  emit("many-buckets-1024", BucketSpec().Nest("w", wide), WriterOptions{.page_size = 1024});
  BucketSpec deep = BucketSpec().Put("leaf", "\x05bottom");
  for (int i = 7; i >= 1; --i) deep = BucketSpec().Nest("d" + std::to_string(i), deep).Put("v", Int64(i));
  emit("deep-512", deep, small);
  // An inline bucket that holds a bucket of its own, which the store never
  // writes but a reader has to follow.
  BucketSpec holder;
  holder.Nest("inner", BucketSpec().Put("x", "\x05y")).Put("a", "\x05" "1").ForceInline();
  emit("inline-holds-bucket-1024", BucketSpec().Nest("holder", holder), WriterOptions{.page_size = 1024});
  std::printf("%d seed files in %s\n", written, dir.c_str());
  return written > 0 ? 0 : 1;
}
