#include "shell/commands.h"

#include <string>
#include <string_view>

#include "shell/command_table.h"
#include "shell/page_command.h"
#include "shell/pages_command.h"
#include "shell/get.h"

namespace vorn::shell {

const Command CmdQuit{"quit", {"q", "exit"}, "leave this horrible place", nullptr};
const Command CmdList{"list", {"ls"}, "list keys", &ListSuggester};
const Command CmdListAll{"list-all", {"la"}, "list all keys", &RowOptionSuggester};
const Command CmdCd{"cd", {}, "enter a bucket", &KeySuggester};
const Command CmdCount{"count", {}, "number of keys in bucket", nullptr};
const Command CmdBack{"back", {"b"}, "go back one bucket level (alias b)", nullptr};
const Command CmdRoot{"root", {"r"}, "return to the root node (alias r)", nullptr};
const Command CmdPwd{"pwd", {}, "print the full path", nullptr};
const Command CmdStatsBucket{"stats-bucket", {}, "show stats for the current bucket", nullptr};
const Command CmdStatsDb{"stats-db", {}, "show stats for the db", nullptr};
const Command CmdClear{"clear", {"cls"}, "clear the console", nullptr};
const Command CmdShow{"show", {}, "print the full value of a key", &KeySuggester};
const Command CmdHelp{"help", {}, "prints help", &HelpSuggester};
const Command CmdFind{"find", {}, "search keys and values below here", &RowOptionSuggester};
const Command CmdTree{"tree", {}, "outline of the buckets below here", nullptr};
const Command CmdCheck{"check", {}, "check the integrity of the file", &RowOptionSuggester};
const Command CmdBackup{"backup", {}, "copy the database to a file", &RowOptionSuggester};
const Command CmdExport{"export", {}, "write keys and values below here", &RowOptionSuggester};
const Command CmdLoad{"load", {}, "new database file from records", &RowOptionSuggester};
const Command CmdSalvage{"salvage", {}, "recover what a damaged file holds", &RowOptionSuggester};
const Command CmdFormat{"format", {}, "output: text json jsonl csv tsv", &RowOptionSuggester};
const Command CmdGet{"get", {}, "write a value's bytes alone", &GetSuggester};
const Command CmdPager{"pager", {}, "page long output: on off auto", &RowOptionSuggester};
const Command CmdDiff{"diff", {}, "differences from another file", &RowOptionSuggester};
const Command CmdMeta{"meta", {}, "both meta pages side by side", nullptr};
const Command CmdState{"state", {}, "state read: newest previous", &RowOptionSuggester};
const Command CmdPages{"pages", {}, "one row per page of the file", &PagesSuggester};
const Command CmdPage{"page", {}, "one page decoded", &PageSuggester};
const Command CmdWatch{"watch", {}, "show commits as they land (--live)", &RowOptionSuggester};
const Command CmdSpace{"space", {}, "where the bytes of the file go", &RowOptionSuggester};

console::SuggestionList KeySuggester(explorer::State& state, const console::InputDocument&) {
  auto entries = state.ListEntries();
  if (!entries.ok()) return {};
  const explorer::EntryList* list = *entries;
  // The lambda holds only a pointer to the listing, so no names are copied; the single range
  // covers all entries.
  return console::SuggestionList::View([list](size_t i) { return list->NameAt(i); },
                                       {{0, list->size()}});
}

std::string_view WordBeforeLastSpace(std::string_view text) {
  const size_t last = text.rfind(' ');
  if (last == std::string_view::npos) return {};
  // From the space before it, or from the start of the line when there is
  // no earlier space.
  const size_t before = last == 0 ? std::string_view::npos : text.rfind(' ', last - 1);
  const size_t from = before == std::string_view::npos ? 0 : before;
  // For "list --skip 5" the last space is at 11 and the one before at 4, which gives " --skip";
  // "list " has no earlier space and gives "list".
  return text.substr(from, last - from);
}

console::SuggestionList ListSuggester(explorer::State& state, const console::InputDocument& d) {
  return RowOptionSuggester(state, d);
}

}  // namespace vorn::shell
