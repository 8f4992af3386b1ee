// The command table: every registered text comes from one row, help CMD
// prints each row's detail, and a name that is no command gives the table.
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/output.h"
#include "shell/complete.h"
#include "shell/handlers.h"
#include "shell/root.h"

namespace vorn::shell {
namespace {

std::string HelpOf(CommandRegistry& registry, std::string_view args, std::string* err = nullptr) {
  explorer::State state;
  console::Capture cap;
  const Outcome st = PrintHelp(state, registry, args);
  if (err) *err = st.ok() ? cap.err() : st.error().message();
  return cap.out();
}

TEST(CommandTableTest, RegistryHoldsExactlyTheTableTexts) {
  CommandRegistry registry = NewShellRegistry();
  std::set<std::string> fromTable;
  for (const CommandRow& row : CommandTable()) {
    ASSERT_NE(row.handler, nullptr) << row.record->Text;
    EXPECT_TRUE(fromTable.insert(row.record->Text).second) << "twice: " << row.record->Text;
    for (const std::string& a : row.record->Aliases) EXPECT_TRUE(fromTable.insert(a).second) << a;
    EXPECT_EQ(registry.CommandTextToAction.at(row.record->Text).Completes, row.completes);
    EXPECT_EQ(FindCommandRow(row.record->Text), &row);
  }
  EXPECT_EQ(std::set<std::string>(registry.CommandTexts.begin(), registry.CommandTexts.end()),
            fromTable);
  // Aliases complete as their command does.
  EXPECT_EQ(registry.CommandTextToAction.at("ls").Completes, ArgumentCompletion::kOwn);
  EXPECT_EQ(registry.CommandTextToAction.at("cd").Completes, ArgumentCompletion::kBucketNames);
  EXPECT_EQ(registry.CommandTextToAction.at("la").Completes, ArgumentCompletion::kOwn);
}

// Completion and help read one list of options: every flag of a row is
// offered after the command (and each alias) with the line help prints
// for it, and nothing else that begins with "-" is.
TEST(CommandTableTest, CompletionOffersEachRowsOptionsAsHelpDescribesThem) {
  CommandRegistry registry = NewShellRegistry();
  explorer::State state;
  StateCompleter completer(&state, &registry);
  for (const CommandRow& row : CommandTable()) {
    std::vector<std::pair<std::string, std::string>> want;
    for (const OptionHelp& o : row.help.options) {
      if (!o.name.starts_with("-")) continue;
      const std::string name(o.name);
      want.emplace_back(name.substr(0, name.find(' ')), name + " " + std::string(o.meaning));
    }
    std::vector<std::string> texts = row.record->Aliases;
    texts.push_back(row.record->Text);
    for (const std::string& text : texts) {
      console::InputDocument d;
      d.Text = text + " -";
      d.CursorPosition = d.Text.size();
      std::vector<std::pair<std::string, std::string>> got;
      for (const console::Suggestion& s : completer.Complete(d).ToVector()) {
        got.emplace_back(s.Text, s.Description);
      }
      EXPECT_EQ(got, want) << text;
    }
  }
}

TEST(CommandTableTest, HelpOfEveryCommand) {
  CommandRegistry registry = NewShellRegistry();
  for (const CommandRow& row : CommandTable()) {
    const Command& cmd = *row.record;
    std::string err;
    const std::string out = HelpOf(registry, " " + cmd.Text + " ", &err);
    SCOPED_TRACE(cmd.Text);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.rfind("Usage:    " + std::string(row.help.syntax) + "\n          " +
                            cmd.Description + "\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("\nExample:  " + std::string(row.help.example) + "\n"), std::string::npos)
        << out;
    for (const OptionHelp& o : row.help.options) {
      EXPECT_NE(out.find("\n  " + std::string(o.name) + "  "), std::string::npos) << o.name;
    }
    // The syntax and the example name the command (or an alias) first.
    EXPECT_EQ(row.help.syntax.substr(0, cmd.Text.size()), cmd.Text);
    const std::string_view exampleName = row.help.example.substr(0, row.help.example.find(' '));
    EXPECT_TRUE(cmd.Matches(exampleName)) << row.help.example;
    // An alias gives the same text.
    for (const std::string& a : cmd.Aliases) EXPECT_EQ(HelpOf(registry, " " + a), out) << a;
  }
}

TEST(CommandTableTest, HelpDetailLayout) {
  CommandRegistry registry = NewShellRegistry();
  EXPECT_EQ(HelpOf(registry, " back"),
            "Usage:    back\n"
            "          go back one bucket level (alias b)\n"
            "Aliases:  b\n"
            "Options:  none\n"
            "Example:  back\n");
  EXPECT_EQ(HelpOf(registry, " find"),
            "Usage:    find [--keys | --values] [--limit N] TEXT\n"
            "          search keys and values below here\n"
            "Aliases:  none\n"
            "Options:\n"
            "  --keys     search key names only\n"
            "  --values   search value texts only\n"
            "  --limit N  stop after N hits (default 100; 0: no limit)\n"
            "Example:  find --keys --limit 5 net\n");
}

TEST(CommandTableTest, HelpOfAnUnknownNameIsTheTable) {
  CommandRegistry registry = NewShellRegistry();
  const std::string table = HelpOf(registry, "");
  ASSERT_EQ(table.rfind("command       description", 0), 0u);
  for (const char* args : {" nothing", " LIST", " list extra", "  "}) {
    std::string err;
    EXPECT_EQ(HelpOf(registry, args, &err), table) << args;
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace vorn::shell
