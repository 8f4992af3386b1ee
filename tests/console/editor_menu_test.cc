#include <gtest/gtest.h>

#include "console/display_text.h"
#include "console/keys.h"
#include "console/menu.h"

namespace vorn::console {
namespace {

MenuLayout Layout(size_t first, size_t rows, int selected, int width, bool color = false,
                  size_t left = 0) {
  MenuLayout l;
  l.first = first;
  l.rows = rows;
  l.selected = selected;
  l.width = width;
  l.color = color;
  l.left = left;
  return l;
}

std::vector<Suggestion> Items(size_t n) {
  std::vector<Suggestion> s;
  for (size_t i = 0; i < n; ++i) s.push_back({"item" + std::to_string(i), "desc"});
  return s;
}

TEST(MenuLayoutTest, TwoPaddedColumnsAndReverseSelectionWithoutColour) {
  const std::vector<Suggestion> s = {{"apple", "a fruit"}, {"fig", "small"}, {"kiwi", ""}};
  const auto rows = LayoutMenu(s, Layout(0, 8, 1, 80, false));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], " apple  a fruit ");
  EXPECT_EQ(rows[1], "\x1b[7m fig    small   \x1b[0m");
  EXPECT_EQ(rows[2], " kiwi           ");
}

TEST(MenuLayoutTest, ColourMarksTheSelectedRowDifferently) {
  const std::vector<Suggestion> s = {{"a", "x"}, {"b", "y"}};
  const auto rows = LayoutMenu(s, Layout(0, 8, 0, 80, true));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].find("\x1b["), std::string::npos);
  EXPECT_NE(rows[0].substr(0, rows[0].find('m')), rows[1].substr(0, rows[1].find('m')));
  EXPECT_NE(rows[0].find(" a "), std::string::npos);
  EXPECT_EQ(rows[0].substr(rows[0].size() - 4), "\x1b[0m");
}

TEST(MenuLayoutTest, WidthHoldsWhileTheMenuScrolls) {
  std::vector<Suggestion> s = Items(3000);
  s[50].Text = std::string(20, 'x');    // in the measured head of the list
  s[2500].Text = std::string(30, 'y');  // beyond it: counts once it is seen
  // Row lengths: text cell (width + 2), "desc" cell (6), scrollbar (1).
  const std::pair<size_t, size_t> steps[] = {{0, 29}, {10, 29}, {2495, 39}, {10, 39}};
  MenuWidths held;
  for (const auto& [first, length] : steps) {
    held = MeasureMenu(s, first, 8, held);
    MenuLayout l = Layout(first, 8, -1, 80);
    l.widths = held;
    EXPECT_EQ(LayoutMenu(s, l)[0].size(), length) << first;
  }
  EXPECT_EQ(held.text, 30u);
}

TEST(MenuLayoutTest, MenuStartsUnderTheWordAndMovesLeftToFit) {
  const std::vector<Suggestion> s = {{"alpha", ""}, {"beta", ""}};
  EXPECT_EQ(LayoutMenu(s, Layout(0, 8, -1, 80, false, 10))[0], "\x1b[10C alpha ");
  // 7 columns of menu at column 30 of 35 would pass the last free column.
  EXPECT_EQ(LayoutMenu(s, Layout(0, 8, -1, 35, false, 30))[0], "\x1b[27C alpha ");
}

TEST(MenuLayoutTest, ScrollbarThumbFollowsTheWindow) {
  const std::vector<Suggestion> s = Items(40);
  auto thumb_rows = [&](size_t first) {
    std::string marks;
    for (const auto& row : LayoutMenu(s, Layout(first, 8, -1, 80, false))) marks += row.back();
    return marks;
  };
  EXPECT_EQ(thumb_rows(0), "#|||||||");
  EXPECT_EQ(thumb_rows(32), "|||||||#");
  EXPECT_EQ(LayoutMenu(Items(3), Layout(0, 8, -1, 80, false))[0].back(), ' ');
}

TEST(MenuLayoutTest, RowsStayNarrowerThanTheTerminal) {
  const std::vector<Suggestion> s = {
      {std::string(50, 'k'), std::string(70, 'd')},
      {"short\x01\xff", "ctl"},
      {"\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe3\x81\xae\xe5\xad\x90\xe3\x83\x90\xe3\x82\xb1\xe3"
       "\x83\x84\xe3\x83\x88",
       "\xe5\xb9\x85\xe3\x81\xae\xe5\xba\x83\xe3\x81\x84\xe6\x96\x87\xe5\xad\x97"}};  // wide
                                                                                      // characters
  for (int width : {80, 30, 12, 6}) {
    for (const std::string& row : LayoutMenu(s, Layout(0, 8, -1, width, false))) {
      EXPECT_LT(ShownWidth(DecodeUtf8(row)), static_cast<size_t>(width)) << width << ": " << row;
    }
  }
  const auto rows = LayoutMenu(s, Layout(0, 8, -1, 40, false));
  EXPECT_NE(rows[0].find("..."), std::string::npos);
  // Control characters and invalid bytes show as escapes so they cannot move the cursor.
  EXPECT_NE(rows[1].find("short\\x01\\xff"), std::string::npos);
}

TEST(ScrollMenuTest, KeepsTheSelectionInsideTheWindow) {
  struct Case {
    size_t count;
    int selected;
    size_t first;
    size_t expected;
  };
  const Case cases[] = {
      {5, 4, 0, 0},      // everything fits
      {20, -1, 3, 3},    // no selection: stay
      {20, 7, 0, 0},     // last visible row
      {20, 8, 0, 1},     // one past: scroll by one
      {20, 19, 0, 12},   // jump to the end
      {20, 2, 10, 2},    // selection above the window
      {20, -1, 50, 12},  // list shrank under the window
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
  const SuggestionList list =
      SuggestionList::View([&source](size_t i) { return std::string_view(source[i]); },
                           {{4, 6}, {2, 2}, {0, 2}, {3, 4}});
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> texts;
  for (size_t i = 0; i < list.size(); ++i) texts.emplace_back(list.Text(i));
  EXPECT_EQ(texts, (std::vector<std::string>{"k4", "k5", "k0", "k1", "k3"}));
  EXPECT_EQ(list.Description(2), "");
  EXPECT_EQ(list.ToVector().back().Text, "k3");
  EXPECT_EQ(LayoutMenu(list, Layout(3, 2, -1, 80, false)),
            (std::vector<std::string>{" k1 |", " k3 #"}));  // scrollbar: 2 of 5 shown
  EXPECT_TRUE(SuggestionList::View([](size_t) { return std::string_view(); }, {}).empty());
}

}  // namespace
}  // namespace vorn::console
