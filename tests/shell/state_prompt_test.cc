// The prompt names the previous state while it is chosen, with its txid,
// also beside the live marker; listings of the two states never mix, and
// each stays cached.
#include <gtest/gtest.h>

#include "shell/complete.h"
#include "shell/root.h"
#include "shell/state_command.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;

dbwriter::Image TwoStates() {
  dbwriter::WriterOptions options;
  options.txid = 42;
  return dbwriter::BuildTwoStates(
             BucketSpec().Put("old",
                              "\x05"
                              "1"),
             [](const dbwriter::Layout&) {
               return BucketSpec().Put("new",
                                       "\x05"
                                       "2");
             },
             options)
      .image;
}

std::vector<std::string> Names(explorer::State& state) {
  std::vector<std::string> names;
  auto list = state.ListEntries();
  if (!list.ok()) return names;
  for (size_t i = 0; i < (*list)->size(); ++i) names.emplace_back((*list)->NameAt(i));
  return names;
}

TEST(StatePrompt, NamesThePreviousStateAndItsTxid) {
  for (explorer::OpenMode mode : {explorer::OpenMode::Locked, explorer::OpenMode::Live}) {
    testing::TestDb db(TwoStates(), mode);
    explorer::State& state = db.state();
    const std::string live = mode == explorer::OpenMode::Live ? " [live]" : "";
    EXPECT_EQ(PathPrompt(state.Path(), state.live(), StatePromptMarker(state)),
              "root" + live + ">");
    EXPECT_EQ(Names(state), std::vector<std::string>{"new"});
    ASSERT_TRUE(state.ChooseState(pagestore::StateChoice::Previous).ok());
    EXPECT_EQ(PathPrompt(state.Path(), state.live(), StatePromptMarker(state)),
              "root" + live + " [previous: txid 41]>");
    EXPECT_EQ(Names(state), std::vector<std::string>{"old"});
    ASSERT_TRUE(state.ChooseState(pagestore::StateChoice::Newest).ok());
    EXPECT_EQ(Names(state), std::vector<std::string>{"new"});
    // Each state's listing stays cached: back and forth reads nothing again.
    const int64_t reads = state.DbStats().TxN;
    ASSERT_TRUE(state.ChooseState(pagestore::StateChoice::Previous).ok());
    EXPECT_EQ(Names(state), std::vector<std::string>{"old"});
    ASSERT_TRUE(state.ChooseState(pagestore::StateChoice::Newest).ok());
    EXPECT_EQ(Names(state), std::vector<std::string>{"new"});
    EXPECT_EQ(state.DbStats().TxN, reads);
  }
}

std::vector<std::string> Texts(const console::SuggestionList& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) out.emplace_back(s.Text(i));
  return out;
}

console::InputDocument Doc(std::string text) {
  console::InputDocument d;
  d.Text = std::move(text);
  d.CursorPosition = d.Text.size();
  return d;
}

TEST(StateViewsCompletion, StatesKindsAndThePagesTheMetaPagesName) {
  dbwriter::WriterOptions options;
  options.txid = 42;
  const dbwriter::TwoStates two = dbwriter::BuildTwoStates(
      BucketSpec().Put("old",
                       "\x05"
                       "1"),
      [](const dbwriter::Layout&) {
        return BucketSpec().Put("new",
                                "\x05"
                                "2");
      },
      options);
  testing::TestDb db(two.image);
  CommandRegistry registry = NewShellRegistry();
  StateCompleter completer(&db.state(), &registry);
  EXPECT_EQ(Texts(completer.Complete(Doc("state "))),
            (std::vector<std::string>{"newest", "previous"}));
  EXPECT_EQ(
      Texts(completer.Complete(Doc("pages --kind "))),
      (std::vector<std::string>{"meta", "freelist", "branch", "leaf", "overflow", "unknown"}));
  EXPECT_EQ(Texts(completer.Complete(Doc("pages --p"))), std::vector<std::string>{"--problems"});
  const std::string newestRoot = std::to_string(two.image.layout.bucket_roots.at(""));
  const std::string olderRoot = std::to_string(two.older.bucket_roots.at(""));
  EXPECT_EQ(Texts(completer.Complete(Doc("page "))),
            (std::vector<std::string>{"0", "1", newestRoot, std::to_string(two.newer_freelist),
                                      olderRoot, "2"}));
  EXPECT_EQ(Texts(completer.Complete(Doc("page 3 --r"))), std::vector<std::string>{"--redact"});
}

}  // namespace
}  // namespace vorn::shell
