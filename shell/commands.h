// The thirteen command records of the shell and the two argument suggesters.
#pragma once

#include <vector>

#include "shell/action.h"

namespace vorn::shell {

extern const Command CmdQuit;
extern const Command CmdList;
extern const Command CmdListAll;
extern const Command CmdCd;
extern const Command CmdCount;
extern const Command CmdBack;
extern const Command CmdRoot;
extern const Command CmdPwd;
extern const Command CmdStatsBucket;
extern const Command CmdStatsDb;
extern const Command CmdClear;
extern const Command CmdShow;
extern const Command CmdHelp;

// Every key of the current bucket, in listing order, with empty
// descriptions: a view of the cached listing, which lives as long as the
// state. Nothing when the listing fails.
console::SuggestionList KeySuggester(explorer::State& state, const console::InputDocument& d);

// The options of list, or "<n>" right after one of them.
console::SuggestionList ListSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
