// find TEXT: the keys and value texts, in the current bucket and every
// bucket below it, that contain a text ignoring case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

struct FindOptions {
  std::string text;
  bool keys = true;     // match key names
  bool values = true;   // match value texts
  int64_t limit = 100;  // 0 or below: no limit
};

// Reads [--keys] [--values] [--limit n] and the text from the argument text
// of find, in any order. The words that are no option form the text, joined
// by one space; a word in double quotes is taken as it stands, spaces and
// option-like words included. --keys and --values together search both.
// Errors: no text, or --limit without a decimal integer.
Result<FindOptions> ParseFindOptions(std::string_view args);

// find [--keys|--values] [--limit n] TEXT
Outcome FindText(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
