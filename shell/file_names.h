// File-name arguments: the home folder of a leading "~", and completion of
// file names as the user's shell does it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/suggestion_list.h"
#include "console/line_reader.h"

namespace vorn::shell {

// The path with a leading "~" or "~/" made the home folder: HOME, or on
// Windows USERPROFILE when HOME is unset. Unchanged when neither is set,
// or when the path does not start so ("~user" is left alone).
std::string ExpandHome(std::string_view path);

// Whether an option takes a value ("--format" does), so that the word after
// it is not a file name.
using TakesValue = std::function<bool(std::string_view option)>;

// File names for the argument word being typed before the cursor: the
// entries of its folder that begin with its last part (on Windows ignoring
// case, as its file names do), folders marked with
// a trailing "/", dot files only for a word whose last part starts with a
// dot. A name with a space comes quoted (the argument parser reads a
// double-quoted word whole); a file's quote is closed, a folder's left open
// to go on typing. The suggestions replace the whole word, quote included.
// None when the word is an option or the value of one.
std::optional<console::SuggestionList> FileNameSuggestions(const console::InputDocument& d,
                                                           const TakesValue& takesValue);

}  // namespace vorn::shell
