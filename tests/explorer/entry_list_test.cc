#include "explorer/entry_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::explorer {
namespace {

// Keys are packed into blocks that grow and found through chunks of
// offsets; views handed out earlier must stay valid while more keys arrive,
// including a name larger than any block, and every key must be found again
// past the block and chunk boundaries.
TEST(EntryListTest, ViewsStayValidAcrossBlocks) {
  EntryList list;
  std::vector<std::string_view> names;
  const std::string huge(3 << 20, 'h');
  for (int i = 0; i < 70000; ++i) {
    const std::string name = "key-" + std::to_string(i);
    list.Add(name, 3, true, std::to_string(i * 2));
    if (i == 100) list.Add(huge, 5, true, "big");
    names.push_back(list[list.size() - 1].Name);
  }
  ASSERT_EQ(list.size(), 70001u);
  EXPECT_EQ(names[0], "key-0");
  EXPECT_EQ(names[69999], "key-69999");
  EXPECT_EQ(list[101].Name, huge);
  EXPECT_EQ(*list[101].ValueString, "big");
  for (size_t i :
       {size_t(0), size_t(100), size_t(102), size_t(65535), size_t(65536), size_t(70000)}) {
    const size_t k = i > 101 ? i - 1 : i;
    EXPECT_EQ(list.NameAt(i), "key-" + std::to_string(k)) << i;
    EXPECT_EQ(*list[i].ValueString, std::to_string(k * 2)) << i;
    EXPECT_EQ(list[i].TypeString, "int64") << i;
  }
}

// What the listing shows depends on absent versus present-and-empty texts
// and on whether the key had a value at all.
TEST(EntryListTest, KeepsAbsenceApartFromEmptiness) {
  EntryList list;
  list.Add("", 7, false, "nil");
  list.Add("e", 5, true, "");
  list.Add("u", 200, true, std::nullopt);
  list.AddName("n", true);
  list.AddName("b", false);
  EXPECT_EQ(list[0].Name, "");
  EXPECT_FALSE(list[0].HasValue);
  EXPECT_EQ(list[0].TypeString, "nil");
  ASSERT_TRUE(list[1].ValueString.has_value());
  EXPECT_EQ(*list[1].ValueString, "");
  EXPECT_TRUE(list[1].HasValue);
  EXPECT_FALSE(list[2].ValueString.has_value());
  EXPECT_EQ(list[2].TypeString, "unknown");
  EXPECT_TRUE(list[3].HasValue);
  EXPECT_FALSE(list[3].ValueString.has_value());
  EXPECT_TRUE(list[4].IsBucket());
  std::string names;
  for (const Entry& e : list) names += e.Name;
  EXPECT_EQ(names, "eunb");
}

// A value text is kept up to the shown bytes and the three after them, and
// marked when it was longer.
TEST(EntryListTest, KeepsWhatIsShownOfValueTexts) {
  const struct Case {
    size_t size;
    size_t kept;
    bool cut;
  } cases[] = {
      {0, 0, false},
      {kShownValueBytes, kShownValueBytes, false},
      {kKeptValueBytes, kKeptValueBytes, false},
      {kKeptValueBytes + 1, kKeptValueBytes, true},
      {size_t(1) << 20, kKeptValueBytes, true},
  };
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.size; ++i) text += char('a' + i % 26);
    EntryList list;
    list.Add("k", 5, true, text);
    const Entry e = list[0];
    ASSERT_TRUE(e.ValueString) << c.size;
    EXPECT_EQ(*e.ValueString, text.substr(0, c.kept)) << c.size;
    EXPECT_EQ(e.ValueCut, c.cut) << c.size;
  }
}

// A search may bisect only a list whose names rose in byte order.
TEST(EntryListTest, FollowsTheOrderOfNames) {
  const struct Case {
    std::vector<std::string> names;
    bool sorted;
  } cases[] = {
      {{}, true},
      {{"a"}, true},
      {{"", "a", "ab", "b"}, true},
      {{"a", "a"}, true},
      {{"b", "a"}, false},
      {{"ab", "a"}, false},
      {{"a", "c", "b", "d"}, false},
      {{"a", "\xFF", "\xC3\xA9"}, false},                            // bytes, not characters
      {{"alpha-0000001", "alpha-0000002", "alpha-00000020"}, true},  // past a word of 8
      {{"alpha-0000002", "alpha-0000001"}, false},
      {{"alpha-00\xFF", "alpha-00\x01"}, false},
      {{"prefix-1", "prefix-12345678", "prefix-12345678"}, true},
      {{"prefix-12345678x", "prefix-12345678"}, false},
  };
  for (const Case& c : cases) {
    EntryList named, full;
    for (const std::string& n : c.names) {
      named.AddName(n, true);
      full.Add(n, 5, true, "v");
    }
    EXPECT_EQ(named.Sorted(), c.sorted) << ::testing::PrintToString(c.names);
    EXPECT_EQ(full.Sorted(), c.sorted) << ::testing::PrintToString(c.names);
  }
}

}  // namespace
}  // namespace vorn::explorer
