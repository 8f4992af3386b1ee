// The fuzz target's mutator: its changes must keep a file that opens (the
// point of knowing the format) and must land somewhere; its cross-over must
// bring pages of the second file into the first.
#include "fuzz/image_mutator.h"

#include <gtest/gtest.h>

#include <string>

#include "dbwriter/db_writer.h"
#include "fuzz/read_path_driver.h"
#include "pagestore/check.h"
#include "pagestore/db.h"
#include "tests/temp_dir.h"

namespace vorn::fuzz {
namespace {

using dbwriter::BucketSpec;

dbwriter::Image SmallFile(const std::string& prefix) {
  BucketSpec keys;
  for (int i = 0; i < 40; ++i)
    keys.Put(prefix + std::to_string(100 + i), "\x05v" + std::to_string(i));
  keys.MaxKeysPerLeaf(4).MaxKeysPerBranch(4).NeverInline();
  BucketSpec root;
  root.Nest("tree", keys)
      .Nest("inline", BucketSpec().Put("x", "\x05y"))
      .Put("big", "\x05" + std::string(1200, 'b'));
  dbwriter::WriterOptions o;
  o.page_size = 512;
  return dbwriter::Build(root, o);
}

bool Opens(const std::string& image, const std::string& scratch) {
  return DriveReadPath(reinterpret_cast<const uint8_t*>(image.data()), image.size(), scratch)
      .opened;
}

TEST(ImageMutator, MostChangesLandAndTheFileStillOpens) {
  tests::TempDir dir("vorn-mutator");
  const std::string scratch = dir.File("scratch.db");
  const std::string sound = SmallFile("k").bytes;
  // The byte mutator stands for libFuzzer's and changes nothing, so every
  // change counted below is the mutator's own.
  int byte_calls = 0;
  const ByteMutator bytes = [&](uint8_t*, size_t size, size_t) {
    ++byte_calls;
    return size;
  };
  constexpr unsigned kRuns = 300;
  int changed = 0, opened = 0;
  for (unsigned seed = 0; seed < kRuns; ++seed) {
    std::string buf = sound;
    buf.resize(sound.size() + 2048);
    const size_t n =
        MutateImage(reinterpret_cast<uint8_t*>(buf.data()), sound.size(), buf.size(), seed, bytes);
    ASSERT_LE(n, buf.size());
    buf.resize(n);
    if (buf != sound) ++changed;
    if (Opens(buf, scratch)) ++opened;
  }
  const int own = static_cast<int>(kRuns) - byte_calls;
  EXPECT_GT(byte_calls, 0);
  EXPECT_GT(changed, own * 3 / 4) << "changes that landed, of " << own;
  EXPECT_GT(opened, static_cast<int>(kRuns) * 9 / 10) << "files that still open";
}

// Among the changes are whole shapes that single fields cannot make: a
// chain of inline buckets as deep as a page holds, and branch pages that
// share their children (which the check names as pages reached twice).
TEST(ImageMutator, ChangesIncludeDeepInlineChainsAndSharedChildren) {
  tests::TempDir dir("vorn-mutator");
  const std::string path = dir.File("shape.db");
  const std::string sound = SmallFile("k").bytes;
  const ByteMutator bytes = [](uint8_t*, size_t size, size_t) { return size; };
  bool chain = false, shared = false;
  for (unsigned seed = 0; seed < 2000 && !(chain && shared); ++seed) {
    std::string buf = sound;
    const size_t n =
        MutateImage(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), buf.size(), seed, bytes);
    buf.resize(n);
    ASSERT_TRUE(dbwriter::WriteFile(path, buf));
    pagestore::Options options;
    options.Timeout = 1'000'000'000;
    auto db = pagestore::DB::Open(path, options);
    if (!db.ok()) continue;
    auto report = pagestore::Check(**db, 1000);
    if (!report.ok()) continue;
    if (report->inlineBuckets >= 8) chain = true;  // 512-byte pages hold nine levels
    for (const pagestore::CheckProblem& p : report->problems) {
      if (p.text().find("reached more than once") != std::string::npos) shared = true;
    }
  }
  EXPECT_TRUE(chain);
  EXPECT_TRUE(shared);
}

TEST(ImageMutator, CrossOverBringsInPagesOfTheOther) {
  const std::string a = SmallFile("a").bytes, b = SmallFile("b").bytes;
  ASSERT_EQ(a.size(), b.size());
  const size_t page = 512;
  int took_from_b = 0;
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::string out(a.size() + 1024, '\0');
    const size_t n = CrossImages(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                                 reinterpret_cast<const uint8_t*>(b.data()), b.size(),
                                 reinterpret_cast<uint8_t*>(out.data()), out.size(), seed);
    ASSERT_EQ(n, a.size());
    out.resize(n);
    EXPECT_EQ(out.substr(0, 2 * page), a.substr(0, 2 * page)) << "a's meta pages stay";
    for (size_t off = 2 * page; off < n; off += page) {
      // A page counts only if it differs from a's and equals b's at the same offset, because a
      // page alike in both files proves nothing. The break makes the total a count of seeds, so at
      // least 11 of the 20 must take a page.
      if (out.compare(off, page, a, off, page) != 0 && out.compare(off, page, b, off, page) == 0) {
        ++took_from_b;
        break;
      }
    }
  }
  EXPECT_GT(took_from_b, 10);
}

}  // namespace
}  // namespace vorn::fuzz
