// check: the integrity check of the whole file, and its report.
#pragma once

#include <string>
#include <string_view>

#include "pagestore/check.h"
#include "shell/action.h"

namespace vorn::shell {

// At most this many problems are listed; the count covers them all.
inline constexpr size_t kCheckShownProblems = 100;

// The report as check prints it: a line per meta page, then "ok" and a
// summary line, or a line per problem listed and the count.
std::string FormatCheckReport(const pagestore::CheckReport& report);

// check: runs the check and prints its report on standard output.
Outcome CheckFile(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
