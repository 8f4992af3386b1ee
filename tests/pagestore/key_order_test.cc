// Key order: ByteView::Compare against the plain definition (unsigned bytes
// one at a time, a proper prefix first), on keys around the lengths where
// it changes how it compares (8-byte words, the inline limit of 32, the
// tail of fewer than eight bytes).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/byte_view.h"

namespace vorn {
namespace {

int Reference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

TEST(KeyOrderTest, CasesAtEveryBoundary) {
  struct Case {
    std::string a, b;
  };
  const std::string p40(40, 'k');
  const Case cases[] = {
      {"", ""},
      {"", "a"},
      {"a", "b"},
      {"abc", "abd"},
      {"abcdefgh", "abcdefgi"},
      {"abcdefgh", "abcdefgh1"},
      {"key-00000001", "key-00000002"},
      {"key-0000000a", "key-00000009"},
      {std::string("\x80", 1), "\x7f"},  // unsigned bytes
      {std::string("abcdefg\xff", 8), "abcdefgh"},
      {std::string("a\x00", 2), "a"},
      {p40 + "a", p40 + "b"},
      {p40 + "ab", p40 + "a"},
      {std::string(32, 'x') + "1", std::string(32, 'x') + "2"},
      {std::string(33, 'x'), std::string(32, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteView::Of(c.a).Compare(ByteView::Of(c.b)), Reference(c.a, c.b)) << c.a;
    EXPECT_EQ(ByteView::Of(c.b).Compare(ByteView::Of(c.a)), Reference(c.b, c.a)) << c.b;
  }
}

// Pairs that share a prefix of every length up to 80 and differ in the
// byte after it (or end there), each byte drawn from the whole range.
TEST(KeyOrderTest, SharedPrefixesOfEveryLength) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), extra(0, 12);
  for (size_t shared = 0; shared <= 80; ++shared) {
    for (int round = 0; round < 40; ++round) {
      std::string a, b;
      for (size_t i = 0; i < shared; ++i) a.push_back(char(byte(rng)));
      b = a;
      for (int i = extra(rng); i > 0; --i) a.push_back(char(byte(rng)));
      for (int i = extra(rng); i > 0; --i) b.push_back(char(byte(rng)));
      ASSERT_EQ(ByteView::Of(a).Compare(ByteView::Of(b)), Reference(a, b))
          << "shared " << shared << " sizes " << a.size() << " " << b.size();
    }
  }
}

}  // namespace
}  // namespace vorn
