#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/menu.h"

namespace vorn::console {
namespace {

std::vector<Suggestion> Items(size_t n) {
  std::vector<Suggestion> s;
  for (size_t i = 0; i < n; ++i) s.push_back({"item" + std::to_string(i), "desc"});
  return s;
}

TEST(MenuLayoutTest, TwoPaddedColumnsAndReverseSelectionWithoutColour) {
  const std::vector<Suggestion> s = {{"apple", "a fruit"}, {"fig", "small"}, {"kiwi", ""}};
  const auto rows = LayoutMenu(s, MenuLayout{0, 8, 1, 80, false});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], " apple  a fruit ");
  EXPECT_EQ(rows[1], "\x1b[7m fig    small   \x1b[0m");
  EXPECT_EQ(rows[2], " kiwi           ");
}

TEST(MenuLayoutTest, ColourMarksTheSelectedRowDifferently) {
  const std::vector<Suggestion> s = {{"a", "x"}, {"b", "y"}};
  const auto rows = LayoutMenu(s, MenuLayout{0, 8, 0, 80, true});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].find("\x1b["), std::string::npos);
  EXPECT_NE(rows[0].substr(0, rows[0].find('m')), rows[1].substr(0, rows[1].find('m')));
  EXPECT_NE(rows[0].find(" a "), std::string::npos);
  EXPECT_EQ(rows[0].substr(rows[0].size() - 4), "\x1b[0m");
}

TEST(MenuLayoutTest, OnlyVisibleRowsShapeTheColumns) {
  std::vector<Suggestion> s = Items(100);
  s[50].Text = std::string(60, 'x');  // far outside the window
  const auto rows = LayoutMenu(s, MenuLayout{10, 5, -1, 80, false});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], " item10  desc #");
  EXPECT_EQ(rows[4].substr(0, 8), " item14 ");
}

TEST(MenuLayoutTest, ScrollbarThumbFollowsTheWindow) {
  const std::vector<Suggestion> s = Items(40);
  auto thumb_rows = [&](size_t first) {
    std::string marks;
    for (const auto& row : LayoutMenu(s, MenuLayout{first, 8, -1, 80, false})) marks += row.back();
    return marks;
  };
  EXPECT_EQ(thumb_rows(0), "#|||||||");
  EXPECT_EQ(thumb_rows(32), "|||||||#");
  EXPECT_EQ(LayoutMenu(Items(3), MenuLayout{0, 8, -1, 80, false})[0].back(), ' ');
}

TEST(MenuLayoutTest, RowsStayNarrowerThanTheTerminal) {
  const std::vector<Suggestion> s = {{std::string(50, 'k'), std::string(70, 'd')},
                                     {"short\x01\xff", "ctl"}};
  for (int width : {80, 30, 12, 6}) {
    for (const std::string& row : LayoutMenu(s, MenuLayout{0, 8, -1, width, false})) {
      EXPECT_LT(CodePointCount(row), static_cast<size_t>(width)) << width << ": " << row;
    }
  }
  const auto rows = LayoutMenu(s, MenuLayout{0, 8, -1, 40, false});
  EXPECT_NE(rows[0].find("..."), std::string::npos);
  // Control characters and invalid bytes show as '?' so they cannot move the cursor.
  EXPECT_NE(rows[1].find("short??"), std::string::npos);
}

TEST(ScrollMenuTest, KeepsTheSelectionInsideTheWindow) {
  struct Case {
    size_t count;
    int selected;
    size_t first;
    size_t expected;
  };
  const Case cases[] = {
      {5, 4, 0, 0},     // everything fits
      {20, -1, 3, 3},   // no selection: stay
      {20, 7, 0, 0},    // last visible row
      {20, 8, 0, 1},    // one past: scroll by one
      {20, 19, 0, 12},  // jump to the end
      {20, 2, 10, 2},   // selection above the window
      {20, -1, 50, 12}, // list shrank under the window
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollMenu(c.count, c.selected, c.first, 8), c.expected)
        << c.count << " " << c.selected << " " << c.first;
  }
}

}  // namespace
}  // namespace vorn::console

namespace vorn::console {
namespace {

// A view list reads its source only through the ranges given, in order;
// empty ranges add nothing, and the menu lays out what it views.
TEST(SuggestionListTest, ViewOfRangesReadsTheSourceInOrder) {
  const std::vector<std::string> source = {"k0", "k1", "k2", "k3", "k4", "k5"};
  const SuggestionList list = SuggestionList::View(
      [&source](size_t i) { return std::string_view(source[i]); }, {{4, 6}, {2, 2}, {0, 2}, {3, 4}});
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> texts;
  for (size_t i = 0; i < list.size(); ++i) texts.emplace_back(list.Text(i));
  EXPECT_EQ(texts, (std::vector<std::string>{"k4", "k5", "k0", "k1", "k3"}));
  EXPECT_EQ(list.Description(2), "");
  EXPECT_EQ(list.ToVector().back().Text, "k3");
  EXPECT_EQ(LayoutMenu(list, MenuLayout{3, 2, -1, 80, false}),
            (std::vector<std::string>{" k1 |", " k3 #"}));  // scrollbar: 2 of 5 shown
  EXPECT_TRUE(SuggestionList::View([](size_t) { return std::string_view(); }, {}).empty());
}

}  // namespace
}  // namespace vorn::console
