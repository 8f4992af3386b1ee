// get [--hex | --text] KEY: a value's payload, byte for byte (or as hex
// text, or as show writes it), alone on standard output.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// A missing key, or one that names a bucket, is an error naming the key.
Outcome GetPayload(explorer::State& state, CommandRegistry& registry, std::string_view args);
// A word that begins with "-": the options of get's row; otherwise the keys.
console::SuggestionList GetSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
