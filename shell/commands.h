// The command records of the shell and their argument suggesters; the
// table that registers them with their handlers is command_table.h.
#pragma once

#include <initializer_list>
#include <string_view>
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
extern const Command CmdFind;
extern const Command CmdTree;
extern const Command CmdCheck;
extern const Command CmdBackup;
extern const Command CmdExport;
extern const Command CmdSalvage;
extern const Command CmdLoad;
// Machine output.
extern const Command CmdFormat;
extern const Command CmdGet;
extern const Command CmdPager;
extern const Command CmdDiff;
extern const Command CmdWatch;
extern const Command CmdMeta;
extern const Command CmdState;
extern const Command CmdPages;
extern const Command CmdPage;
extern const Command CmdSpace;

// Every key of the current bucket, in listing order, with empty
// descriptions: a view of the cached listing, which lives as long as the
// state. Nothing when the listing fails.
console::SuggestionList KeySuggester(explorer::State& state, const console::InputDocument& d);

// The word before the last space of a line, with the space in front of it
// when there is one; empty when the line has no space.
std::string_view WordBeforeLastSpace(std::string_view text);

// The options of list from its row, or "<n>" right after one of them.
console::SuggestionList ListSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
