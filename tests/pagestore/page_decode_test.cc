// One page decoded whatever its kind, stopping where damage starts and
// never reading outside the page or the file.
#include "pagestore/page_decode.h"

#include "pagestore/tx.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

struct Decoded {
  Status status;
  DecodedPage page;
  std::vector<std::string> keys;  // copied out while the transaction was open
};

Decoded Decode(const ts::Image& img, pgid id) {
  TempDir dir;
  Decoded out;
  auto db = OpenBytes(dir, img.bytes);
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return out;
  out.status = (*db)->View([&](Tx& tx) -> Status {
    auto page = DecodePage(tx, id);
    if (!page.ok()) return page.status();
    out.page = *page;
    for (const DecodedElement& e : page->elements) out.keys.push_back(e.key.ToString());
    out.page.elements.clear();  // views of the mapping: not kept past the transaction
    out.page.bytes = ByteView();
    return Status::OK();
  });
  return out;
}

ts::Image Sample() {
  ts::BucketSpec root;
  root.Put("a", "1").Put("big", std::string(6000, 'b')).Put("c", "3");
  return ts::Build(root);
}

uint64_t OverflowLeaf(const ts::Image& img) {
  for (const auto& [id, note] : img.layout.pages)
    if (note.overflow > 0) return id;
  return 0;
}

TEST(DecodePage, ContinuationNamesThePageItContinues) {
  ts::Image img = Sample();
  const uint64_t big = OverflowLeaf(img);
  ASSERT_NE(big, 0u);
  Decoded d = Decode(img, big + 1);
  ASSERT_TRUE(d.status.ok());
  EXPECT_EQ(d.page.kind, PageKind::Continuation);
  EXPECT_EQ(d.page.continues, big);
  d = Decode(img, big);
  EXPECT_EQ(d.page.kind, PageKind::Leaf);
  EXPECT_EQ(d.keys, std::vector<std::string>{"big"});
}

TEST(DecodePage, DamageIsNamedWhereItStarts) {
  struct Case {
    const char* name;
    std::function<uint64_t(ts::Image&)> damage;  // yields the page to decode
    std::string error;
    int64_t at;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"overflow past the end",
       [](ts::Image& i) {
         const uint64_t root = i.layout.bucket_roots.at("");
         ts::damage::SetPageOverflow(i, root, 1000);
         return root;
       },
       "overflow of 1000 pages runs past the end of the file",
       0,
       {"a"}},
      {"element past its page",
       [](ts::Image& i) {
         const uint64_t root = i.layout.bucket_roots.at("");
         ts::damage::SetLeafElement(i, root, 0, 0, 1u << 20, 1, 1);
         return root;
       },
       "element 0 out of bounds",
       0,
       {}},
      {"more elements than the page holds",
       [](ts::Image& i) {
         const uint64_t root = i.layout.bucket_roots.at("");
         ts::damage::SetPageCount(i, root, 60000);
         return root;
       },
       "out of bounds",
       3,  // after the three real ones: the bytes of their keys
       {"a"}},
      {"free list count past its page",
       [](ts::Image& i) {
         ts::damage::SetPageCount(i, 2, 0xFFFE);
         return uint64_t{2};
       },
       "free list of 65534 ids runs past its page",
       510,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::Image img = Sample();
    const uint64_t id = c.damage(img);
    Decoded d = Decode(img, id);
    ASSERT_TRUE(d.status.ok()) << d.status.message();
    EXPECT_NE(d.page.damage.message().find(c.error), std::string::npos) << d.page.damage.message();
    if (c.at >= 0) {
      EXPECT_EQ(d.page.damageAt, c.at);
    }
    if (!c.keys.empty()) {
      ASSERT_FALSE(d.keys.empty());
      EXPECT_EQ(d.keys.front(), c.keys.front());
    }
  }
}

TEST(DecodePage, AnIdPastTheFileIsAnError) {
  ts::Image img = Sample();
  Decoded d = Decode(img, img.bytes.size() / img.layout.page_size);
  EXPECT_NE(d.status.message().find("past the end of the file"), std::string::npos);
}

}  // namespace
}  // namespace vorn::pagestore
