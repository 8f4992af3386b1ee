// The tree writer: each shape of source, laid out afresh in memory, opens,
// checks sound and holds every bucket, key, value and sequence of the
// source; the counting mode gives the written length; small buckets stay
// inline and the copy is never larger than the source's pages.
#include "pagestore/tree_writer.h"

#include <string>
#include <vector>

#include "pagestore/check.h"
#include "pagestore/compact.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

// Every bucket (with its sequence) and key/value of a bucket and those
// nested in it, one line each, in walk order.
void Dump(const Bucket& b, const std::string& path, std::vector<std::string>& out) {
  out.push_back("bucket " + path + " seq " + std::to_string(b.Sequence()));
  Cursor c = b.Cursor();
  for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
    const std::string key = kv.first.ToString();
    if (kv.second.present()) {
      out.push_back(path + "/" + key + "=" + kv.second.ToString());
      continue;
    }
    std::optional<Bucket> nested = c.NestedBucket();
    ASSERT_TRUE(nested) << path << "/" << key;
    Dump(*nested, path + "/" + key, out);
  }
}

std::vector<std::string> DumpDb(DB& db) {
  std::vector<std::string> dump;
  Status s = db.View([&](Tx& tx) -> Status {
    Dump(tx.Root(), "", dump);
    return tx.err();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return dump;
}

CheckReport CheckDb(DB& db) {
  auto report = Check(db, 10);
  EXPECT_TRUE(report.ok());
  if (!report.ok()) return {};
  for (const CheckProblem& p : report->problems) ADD_FAILURE() << p.text();
  return *report;
}

// The compacted copy of db, written in memory, and what counting gave.
struct Compacted {
  std::string bytes;
  uint64_t counted = 0;
};

Compacted CompactDb(DB& db) {
  Compacted out;
  Status s = db.View([&](Tx& tx) -> Status {
    auto counted = CompactedSize(tx);
    if (!counted.ok()) return counted.status();
    out.counted = *counted;
    return WriteCompacted(tx, [&](ByteView piece, uint64_t at) {
      if (out.bytes.size() < at + piece.size()) out.bytes.resize(at + piece.size());
      out.bytes.replace(at, piece.size(), piece.str());
      return Status::OK();
    });
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

std::string Value(size_t n, char c) { return std::string(n, c); }

ts::BucketSpec ManyKeys(int n, size_t valueSize) {
  ts::BucketSpec b;
  for (int i = 0; i < n; ++i) b.Put("key" + std::to_string(100000 + i), Value(valueSize, 'v'));
  return b;
}

struct Shape {
  const char* name;
  ts::BucketSpec root;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  shapes.push_back({"empty", ts::BucketSpec()});
  shapes.push_back({"one key", ts::BucketSpec().Put("k", "v")});
  shapes.push_back({"many leaves", ManyKeys(600, 20)});
  shapes.push_back({"three levels", ManyKeys(6000, 4)});
  shapes.push_back({"overflow values", ts::BucketSpec()
                                           .Put("a", Value(5000, 'a'))
                                           .Put("b", "small")
                                           .Put("c", Value(70000, 'c'))
                                           .Put("d", "")});
  ts::BucketSpec nested;
  nested.Nest("empty", ts::BucketSpec())
      .Nest("inline", ts::BucketSpec().Put("x", "1").Put("y", "2"))
      .Nest("paged", ManyKeys(300, 10))
      .Nest("parent", ts::BucketSpec().Nest("child", ts::BucketSpec().Put("z", "3")))
      .Put("plain", "p");
  shapes.push_back({"inline and paged nested buckets", nested});
  ts::BucketSpec deep = ts::BucketSpec().Put("leaf", "x");
  for (int i = 0; i < 40; ++i)
    deep = ts::BucketSpec().Nest("level" + std::to_string(i), deep).Put("k", "y");
  shapes.push_back({"deep nesting", deep});
  ts::BucketSpec wide;
  for (int i = 0; i < 200; ++i) wide.Nest("b" + std::to_string(1000 + i), ManyKeys(i % 7, 30));
  shapes.push_back({"many small buckets", wide});
  return shapes;
}

TEST(TreeWriter, EveryShapeAtEveryPageSizeIsCopiedSoundAndWhole) {
  TempDir dir;
  for (uint32_t ps = minPageSize; ps <= maxPageSize; ps *= 2) {
    for (const Shape& shape : Shapes()) {
      SCOPED_TRACE(std::string(shape.name) + " at page size " + std::to_string(ps));
      ts::WriterOptions options;
      options.page_size = ps;
      ts::Image source = ts::Build(shape.root, options);
      // A file shorter than the open's first read does not open.
      if (source.bytes.size() < openProbeSize) source.bytes.resize(openProbeSize, '\0');
      auto db = OpenBytes(dir, source.bytes, "source");
      ASSERT_TRUE(db.ok()) << db.status().message();
      const CheckReport sourceCheck = CheckDb(**db);
      const Compacted copy = CompactDb(**db);
      EXPECT_EQ(copy.counted, copy.bytes.size());
      EXPECT_LE(copy.bytes.size(), source.bytes.size());

      auto reopened = OpenBytes(dir, copy.bytes, "copy");
      ASSERT_TRUE(reopened.ok()) << reopened.status().message();
      const CheckReport copyCheck = CheckDb(**reopened);
      EXPECT_EQ(copyCheck.freePages, 0u);
      EXPECT_EQ(copyCheck.inlineBuckets, sourceCheck.inlineBuckets);
      EXPECT_EQ(copyCheck.keys, sourceCheck.keys);
      EXPECT_EQ(DumpDb(**reopened), DumpDb(**db));
      (void)(*db)->Close();
      (void)(*reopened)->Close();
    }
  }
}

// Written straight through the writer: sequences of the root and nested
// buckets (inline and paged) come back, and the txid is the one given.
TEST(TreeWriter, SequencesAndTxidAreKept) {
  std::string bytes;
  TreeWriter w(4096, [&](ByteView piece, uint64_t at) {
    if (bytes.size() < at + piece.size()) bytes.resize(at + piece.size());
    bytes.replace(at, piece.size(), piece.str());
    return Status::OK();
  });
  ASSERT_TRUE(w.BeginBucket(ByteView::Of("inline")).ok());
  ASSERT_TRUE(w.Put(ByteView::Of("a"), ByteView::Of("1")).ok());
  ASSERT_TRUE(w.EndBucket(7).ok());
  ASSERT_TRUE(w.BeginBucket(ByteView::Of("paged")).ok());
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(w.Put(ByteView::Of("k" + std::to_string(1000 + i)), ByteView::Of("v")).ok());
  ASSERT_TRUE(w.EndBucket(1u << 20).ok());
  ASSERT_TRUE(w.Finish(42, 9).ok());
  EXPECT_EQ(w.size(), bytes.size());

  TempDir dir;
  auto db = OpenBytes(dir, bytes);
  ASSERT_TRUE(db.ok()) << db.status().message();
  const CheckReport check = CheckDb(**db);
  EXPECT_EQ(check.inlineBuckets, 1u);
  const std::vector<std::string> dump = DumpDb(**db);
  ASSERT_GE(dump.size(), 3u);
  EXPECT_EQ(dump[0], "bucket  seq 42");
  EXPECT_EQ(dump[1], "bucket /inline seq 7");
  EXPECT_EQ(dump[3], "bucket /paged seq 1048576");
  Status s = (*db)->View([](Tx& tx) {
    EXPECT_EQ(tx.ID(), 9u);
    return Status::OK();
  });
  EXPECT_TRUE(s.ok());
  // A compacted copy keeps them too.
  const Compacted copy = CompactDb(**db);
  EXPECT_EQ(copy.bytes, bytes);
  auto again = OpenBytes(dir, copy.bytes, "copy");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(DumpDb(**again), dump);
}

// Keys out of order or given twice, and unbalanced buckets, are refused.
TEST(TreeWriter, RefusesKeysOutOfOrderAndUnbalancedBuckets) {
  TreeWriter w(4096, nullptr);
  ASSERT_TRUE(w.Put(ByteView::Of("b"), ByteView::Of("1")).ok());
  EXPECT_FALSE(w.Put(ByteView::Of("b"), ByteView::Of("2")).ok());
  EXPECT_FALSE(w.Put(ByteView::Of("a"), ByteView::Of("2")).ok());
  EXPECT_FALSE(w.BeginBucket(ByteView::Of("a")).ok());
  // Bytes compare unsigned: 0xff sorts after 'b'.
  EXPECT_TRUE(w.Put(ByteView::Of("\xff"), ByteView::Of("3")).ok());
  EXPECT_FALSE(w.EndBucket(0).ok());
  ASSERT_TRUE(w.BeginBucket(ByteView::Of("\xff\x01")).ok());
  EXPECT_FALSE(w.Finish(0, 1).ok());
}

}  // namespace
}  // namespace vorn::pagestore
