// The prompt names the previous state while it is chosen, with its txid,
// also beside the live marker; listings of the two states never mix, and
// each stays cached.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorn::shell
