#include "explorer/entry_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::explorer {
namespace {

// Texts are packed into blocks that grow; views handed out earlier must stay
// valid while more keys arrive, including texts larger than any block.
TEST(EntryListTest, ViewsStayValidAcrossBlocks) {
  EntryList list;
  std::vector<std::string_view> names;
  for (int i = 0; i < 50000; ++i) {
    const std::string name = "key-" + std::to_string(i);
    list.Add(name, 3, true, std::to_string(i * 2));
    if (i == 100) list.Add("huge", 5, true, std::string(3 << 20, 'h'));
    names.push_back(list[list.size() - 1].Name);
  }
  ASSERT_EQ(list.size(), 50001u);
  EXPECT_EQ(names[0], "key-0");
  EXPECT_EQ(names[49999], "key-49999");
  EXPECT_EQ(list[101].ValueString->size(), size_t(3 << 20));
  EXPECT_EQ(list[50000].Name, "key-49999");
  EXPECT_EQ(*list[50000].ValueString, "99998");
  EXPECT_EQ(list[50000].TypeString, "int64");
}

// What the listing shows depends on absent versus present-and-empty texts
// and on whether the key had a value at all.
TEST(EntryListTest, KeepsAbsenceApartFromEmptiness) {
  EntryList list;
  list.Add("", 7, false, "nil");
  list.Add("e", 5, true, "");
  list.Add("u", 200, true, std::nullopt);
  EXPECT_EQ(list[0].Name, "");
  EXPECT_FALSE(list[0].HasValue);
  EXPECT_EQ(list[0].TypeString, "nil");
  ASSERT_TRUE(list[1].ValueString.has_value());
  EXPECT_EQ(*list[1].ValueString, "");
  EXPECT_TRUE(list[1].HasValue);
  EXPECT_FALSE(list[2].ValueString.has_value());
  EXPECT_EQ(list[2].TypeString, "unknown");
  std::string names;
  for (const Entry& e : list) names += e.Name;
  EXPECT_EQ(names, "eu");
}

}  // namespace
}  // namespace vorn::explorer
