// get [--hex] KEY: a value's payload, byte for byte (or as hex text), alone
// on standard output.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// A missing key, or one that names a bucket, is an error naming the key.
Outcome GetPayload(explorer::State& state, CommandRegistry& registry, std::string_view args);
// The options of get not yet on the line, then the keys.
console::SuggestionList GetSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
