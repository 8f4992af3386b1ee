// A known answer: a small file laid out by hand, byte by byte, read by the
// store. The format writer and the reader share page.h, so a field put at
// the wrong offset by both would pass every test built with the writer;
// this image is spelled independently of both and must read as described.
#include <cstdlib>
#include <sstream>

#include "pagestore/check.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;

// Page size 1024 (the store reads the first 4 KiB before it knows the
// page size), four pages: two meta pages (txids 0 and 1, root page 3,
// free list page 2, high-water mark 4), an empty free list, and a root
// leaf of two keys: "cfg" = "on", and "net", an inline bucket holding
// "id" = "v42". Lines not given are zeros. Offsets are hexadecimal.
constexpr const char* kImage = R"(
000: 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00
010: ed da 0c ed 02 00 00 00 00 04 00 00 00 00 00 00
020: 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
030: 02 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00
040: 00 00 00 00 00 00 00 00 22 07 61 25 b0 d3 05 a4
400: 01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00
410: ed da 0c ed 02 00 00 00 00 04 00 00 00 00 00 00
420: 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
430: 02 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00
440: 01 00 00 00 00 00 00 00 43 51 50 30 b9 9a 00 c3
800: 02 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00
c00: 03 00 00 00 00 00 00 00 02 00 02 00 00 00 00 00
c10: 00 00 00 00 20 00 00 00 03 00 00 00 02 00 00 00
c20: 01 00 00 00 15 00 00 00 03 00 00 00 35 00 00 00
c30: 63 66 67 6f 6e 6e 65 74 00 00 00 00 00 00 00 00
c40: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
c50: 02 00 01 00 00 00 00 00 00 00 00 00 10 00 00 00
c60: 02 00 00 00 03 00 00 00 69 64 76 34 32 00 00 00
)";
constexpr size_t kImageSize = 4 * 1024;

std::string ParseDump(const char* dump, size_t size) {
  std::string bytes(size, '\0');
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream in(line);
    std::string offset, byte;
    in >> offset;
    size_t at = std::strtoul(offset.c_str(), nullptr, 16);
    while (in >> byte) {
      EXPECT_LT(at, size) << line;
      if (at < size) bytes[at++] = static_cast<char>(std::strtoul(byte.c_str(), nullptr, 16));
    }
  }
  return bytes;
}

TEST(KnownImage, ReadsAsLaidOutByHand) {
  TempDir dir;
  auto db = OpenBytes(dir, ParseDump(kImage, kImageSize));
  ASSERT_TRUE(db.ok()) << db.status().message();
  Status s = (*db)->View([&](Tx& tx) {
    EXPECT_EQ(tx.ID(), 1u);
    EXPECT_EQ(Walk(tx.Root().Cursor()), (std::vector<std::pair<std::string, std::string>>{
                                            {"cfg", "on"}, {"net", "<bucket>"}}));
    auto net = tx.Bucket(ByteView::Of(std::string_view("net")));
    EXPECT_TRUE(net.has_value());
    if (!net) return Status::OK();
    EXPECT_TRUE(net->inline_bucket());
    EXPECT_EQ(Walk(net->Cursor()),
              (std::vector<std::pair<std::string, std::string>>{{"id", "v42"}}));
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();

  auto report = Check(**db, 100);
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_TRUE(report->problems.empty());
  EXPECT_EQ(report->highWater, 4u);
  EXPECT_EQ(report->leafPages, 1u);
  EXPECT_EQ(report->freelistPages, 1u);
}

}  // namespace
}  // namespace vorn::pagestore
