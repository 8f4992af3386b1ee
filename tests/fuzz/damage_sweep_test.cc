// Systematic damage: every page header field of a few sound files set to 0,
// all ones and off by one, and so every meta record field (with a checksum
// that matches, so that the damage is believed); element positions and sizes
// pushed past their page or past an inline bucket's value; branch children
// and nested bucket roots sent past the end of the file, to an ancestor and
// to the page itself; truncation at every page boundary. Every damaged copy must
// end in a clear error or a sound result: never a crash, a hang or a read
// outside the file (the sanitizer build checks the last).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "fuzz/read_path_driver.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::fuzz {
namespace {

using dbwriter::BucketSpec;
using dbwriter::Image;
namespace damage = dbwriter::damage;

uint16_t U16(const Image& img, size_t off) {
  uint16_t v;
  std::memcpy(&v, img.bytes.data() + off, 2);
  return v;
}
uint32_t U32(const Image& img, size_t off) {
  uint32_t v;
  std::memcpy(&v, img.bytes.data() + off, 4);
  return v;
}
uint64_t U64(const Image& img, size_t off) {
  uint64_t v;
  std::memcpy(&v, img.bytes.data() + off, 8);
  return v;
}
template <typename T>
void Put(Image& img, size_t off, T v) {
  std::memcpy(img.bytes.data() + off, &v, sizeof v);
}

// A value of every width a field can have: 0, all ones, one off either way.
template <typename T>
std::vector<T> Extremes(T v) {
  return {T{0}, static_cast<T>(~T{0}), static_cast<T>(v + 1), static_cast<T>(v - 1)};
}

// The nested-bucket elements of a leaf page: where the element and its value lie.
struct NestedValue {
  uint64_t page;
  int index;
  size_t value;  // file offset of the value (the bucket header)
  uint32_t vsize;
};
std::vector<NestedValue> NestedValues(const Image& img) {
  std::vector<NestedValue> out;
  const uint32_t ps = img.layout.page_size;
  for (uint64_t p : img.layout.leaf_pages) {
    const uint16_t count = U16(img, p * ps + 10);
    for (int i = 0; i < count; ++i) {
      const size_t e = p * ps + 16 + 16 * i;
      if (!(U32(img, e) & 1u)) continue;
      out.push_back({p, i, e + U32(img, e + 4) + U32(img, e + 8), U32(img, e + 12)});
    }
  }
  return out;
}

BucketSpec Keys(int n, size_t per_leaf, size_t per_branch) {
  BucketSpec b;
  for (int i = 0; i < n; ++i) b.Put("key" + std::to_string(1000 + i), "\x05v" + std::to_string(i));
  b.MaxKeysPerLeaf(per_leaf).MaxKeysPerBranch(per_branch).NeverInline();
  return b;
}

// A few sound files: nested and inline buckets, two- and three-level trees,
// an overflow value, an empty leaf between full ones.
std::vector<Image> SoundFiles() {
  std::vector<Image> files;
  dbwriter::WriterOptions small;
  small.page_size = 512;

  BucketSpec a;
  a.Nest("three", Keys(30, 3, 3));
  a.Nest("inline", BucketSpec().Put("x", "\x05y"));
  a.Put("big", "\x05" + std::string(1500, 'b'));
  a.Put("t", codec::EncodeDatetime({1, 63750431167, 0, codec::datetimeUtcMinutes, 0}));
  files.push_back(dbwriter::Build(a, small));

  BucketSpec gaps = Keys(12, 4, 0);
  gaps.EmptyLeafAfter(0);
  BucketSpec b;
  b.Nest("gaps", gaps);
  b.Nest("outer", BucketSpec().Nest("mid", Keys(10, 3, 0)).NeverInline());
  dbwriter::WriterOptions unaligned = small;
  unaligned.unaligned_nested_values = true;
  files.push_back(dbwriter::Build(b, unaligned));

  BucketSpec c;
  c.Nest("two", Keys(200, 0, 0));
  files.push_back(dbwriter::Build(c));  // 4096-byte pages
  return files;
}

struct Sweep {
  tests::TempDir dir{"vorn-sweep"};
  std::string scratch = dir.File("scratch.db");
  int runs = 0, refused = 0, reported = 0;

  DriveReport Run(const Image& img) {
    DriveReport r = DriveReadPath(reinterpret_cast<const uint8_t*>(img.bytes.data()),
                                  img.bytes.size(), scratch);
    ++runs;
    if (!r.opened) ++refused;
    if (r.errors) ++reported;
    // Whatever damage the commands meet, the integrity check finds too.
    if (r.errors) {
      EXPECT_GT(r.check_problems, 0) << "run " << runs;
    }
    return r;
  }
};

TEST(DamageSweep, HeaderFieldsElementsChildrenAndTruncation) {
  Sweep sweep;
  for (const Image& sound : SoundFiles()) {
    const uint32_t ps = sound.layout.page_size;
    const int refused_before = sweep.refused;
    const DriveReport r = sweep.Run(sound);
    ASSERT_EQ(sweep.refused, refused_before) << "a sound file must open";
    ASSERT_EQ(r.errors + r.check_problems, 0) << "a sound file has no damage";
    const uint64_t pages = sound.bytes.size() / ps;

    // Page header fields of every page, metas and freelist included.
    for (uint64_t p = 0; p < pages; ++p) {
      const size_t h = p * ps;
      const uint16_t flags = U16(sound, h + 8), count = U16(sound, h + 10);
      const uint32_t overflow = U32(sound, h + 12);
      for (uint16_t f : {uint16_t{0}, uint16_t{0xffff}, uint16_t(flags + 1), uint16_t(flags - 1),
                         uint16_t{0x01}, uint16_t{0x02}}) {
        Image img = sound;
        damage::SetPageFlags(img, p, f);
        sweep.Run(img);
      }
      for (uint16_t c : {uint16_t{0}, uint16_t{0xffff}, uint16_t(count + 1), uint16_t(count - 1)}) {
        Image img = sound;
        damage::SetPageCount(img, p, c);
        sweep.Run(img);
      }
      for (uint32_t o : {0u, 0xffffffffu, overflow + 1, overflow - 1}) {
        Image img = sound;
        damage::SetPageOverflow(img, p, o);
        sweep.Run(img);
      }
      for (uint64_t id : Extremes(U64(sound, h))) {  // never trusted, only printed
        Image img = sound;
        Put(img, h, id);
        sweep.Run(img);
      }
    }

    // Meta record fields, checksum made to match: magic, version, page size,
    // flags, root, sequence, freelist, high-water mark, txid; the page size
    // also as every other power of two the store accepts.
    for (int m : {0, 1}) {
      const size_t rec = m * ps + 16;
      auto run = [&](auto field_off, auto value) {
        Image img = sound;
        Put(img, rec + field_off, value);
        Put(img, rec + 56,
            dbwriter::MetaChecksum(reinterpret_cast<const uint8_t*>(img.bytes.data() + rec)));
        sweep.Run(img);
      };
      for (size_t off : {0u, 4u, 8u, 12u}) {
        for (uint32_t v : Extremes(U32(sound, rec + off))) run(off, v);
      }
      for (uint32_t v = 512; v <= (1u << 20); v *= 2) run(size_t{8}, v);
      for (size_t off : {16u, 24u, 32u, 40u, 48u}) {
        for (uint64_t v : Extremes(U64(sound, rec + off))) run(off, v);
      }
    }

    // Element positions and sizes pushed past the page.
    for (uint64_t p : sound.layout.leaf_pages) {
      const uint16_t count = U16(sound, p * ps + 10);
      for (int i = 0; i < count; ++i) {
        const size_t e = p * ps + 16 + 16 * i;
        const uint32_t fl = U32(sound, e), pos = U32(sound, e + 4), ks = U32(sound, e + 8),
                       vs = U32(sound, e + 12);
        struct {
          uint32_t pos, ks, vs;
        } bad[] = {{ps, ks, vs},         {pos, ps, vs},         {pos, ks, ps * 64},
                   {0xffffffff, ks, vs}, {pos, 0xffffffff, vs}, {pos, ks, 0xffffffff},
                   {pos + 1, ks, vs},    {pos, ks + 1, vs},     {pos, ks, vs + 1}};
        for (const auto& b : bad) {
          Image img = sound;
          damage::SetLeafElement(img, p, i, fl, b.pos, b.ks, b.vs);
          sweep.Run(img);
        }
        Image flipped = sound;  // a plain value taken for a bucket and back
        damage::SetLeafElement(flipped, p, i, fl ^ 1u, pos, ks, vs);
        sweep.Run(flipped);
      }
    }

    // Branch children: past the end, an ancestor, the page itself; keys past the page.
    for (uint64_t p : sound.layout.branch_pages) {
      const uint16_t count = U16(sound, p * ps + 10);
      for (int i = 0; i < count; ++i) {
        for (uint64_t child : {pages, pages + 1000, uint64_t{1} << 40, ~uint64_t{0}, p, uint64_t{0},
                               uint64_t{1}, uint64_t{2}}) {
          Image img = sound;
          damage::SetBranchChild(img, p, i, child);
          sweep.Run(img);
        }
        for (uint64_t ancestor : sound.layout.branch_pages) {
          if (ancestor >= p) continue;
          Image img = sound;
          damage::SetBranchChild(img, p, i, ancestor);
          sweep.Run(img);
        }
        const size_t e = p * ps + 16 + 16 * i;
        Image img = sound;
        damage::SetBranchElementPos(img, p, i, ps, U32(sound, e + 4));
        sweep.Run(img);
        Image img2 = sound;
        damage::SetBranchElementPos(img2, p, i, U32(sound, e), 0xffffffff);
        sweep.Run(img2);
      }
    }

    // Nested bucket headers: a paged bucket's root past the end, at the page
    // that holds it (an ancestor), at the meta or freelist pages, or made 0
    // (its header then read as an inline page); an inline bucket's page
    // image with damaged header fields and elements reaching past the value.
    for (const NestedValue& n : NestedValues(sound)) {
      if (n.vsize < 16) continue;
      const uint64_t root = U64(sound, n.value);
      if (root != 0) {
        for (uint64_t bad : {pages, pages + 1000, ~uint64_t{0}, n.page, uint64_t{0}, uint64_t{1},
                             uint64_t{2}, root + 1}) {
          Image img = sound;
          Put(img, n.value, bad);
          sweep.Run(img);
        }
        continue;
      }
      const size_t image = n.value + 16;
      const uint16_t count = U16(sound, image + 10);
      for (uint16_t f : {uint16_t{0}, uint16_t{0xffff}, uint16_t{0x01}, uint16_t{0x10}}) {
        Image img = sound;
        Put(img, image + 8, f);
        sweep.Run(img);
      }
      for (uint16_t c : Extremes(count)) {
        Image img = sound;
        Put(img, image + 10, c);
        sweep.Run(img);
      }
      for (int i = 0; i < count; ++i) {
        const size_t e = image + 16 + 16 * i;
        for (size_t field : {4u, 8u, 12u}) {
          for (uint32_t v : {n.vsize, 0xffffffffu, U32(sound, e + field) + 1}) {
            Image img = sound;
            Put(img, e + field, v);
            sweep.Run(img);
          }
        }
        Image flagged = sound;  // a value inside the inline bucket taken for a bucket
        Put(flagged, e, U32(sound, e) | 1u);
        sweep.Run(flagged);
      }
    }

    // Meta roots that point anywhere.
    for (uint64_t root : {uint64_t{0}, uint64_t{1}, uint64_t{2}, pages, ~uint64_t{0}}) {
      Image img = sound;
      damage::SetMetaRoot(img, 0, root);
      damage::SetMetaRoot(img, 1, root);
      sweep.Run(img);
    }

    // Truncation at every page boundary, and one byte short of it.
    for (uint64_t p = 0; p <= pages; ++p) {
      for (size_t cut : {p * ps, p * ps > 0 ? p * ps - 1 : 0}) {
        Image img = sound;
        img.bytes.resize(cut);
        sweep.Run(img);
      }
    }
  }
  std::printf("damage sweep: %d damaged files run, %d refused at open, %d with errors reported\n",
              sweep.runs, sweep.refused, sweep.reported);
  EXPECT_GT(sweep.reported, 0);
}

// Damage that the walk must meet is reported, not passed over in silence.
TEST(DamageSweep, DamageOnTheWalkedPathIsReported) {
  BucketSpec root;
  root.Nest("b", Keys(200, 0, 0));
  const Image sound = dbwriter::Build(root);
  const uint64_t branch = sound.layout.bucket_roots.at("b");
  const uint64_t pages = sound.bytes.size() / sound.layout.page_size;
  struct Case {
    const char* what;
    std::function<void(Image&)> hurt;
  } cases[] = {
      {"child past the end", [&](Image& i) { damage::SetBranchChild(i, branch, 1, pages + 5); }},
      {"child is the page itself", [&](Image& i) { damage::SetBranchChild(i, branch, 1, branch); }},
      {"branch without elements", [&](Image& i) { damage::SetPageCount(i, branch, 0); }},
      {"page of no kind", [&](Image& i) { damage::SetPageFlags(i, branch, 0x20); }},
      {"truncated", [&](Image& i) { i.bytes.resize(i.bytes.size() - sound.layout.page_size); }},
  };
  tests::TempDir dir("vorn-sweep");
  for (const auto& c : cases) {
    Image img = sound;
    c.hurt(img);
    DriveReport r = DriveReadPath(reinterpret_cast<const uint8_t*>(img.bytes.data()),
                                  img.bytes.size(), dir.File("scratch.db"));
    EXPECT_TRUE(!r.opened || r.errors > 0) << c.what;
  }
}

}  // namespace
}  // namespace vorn::fuzz
