#include "shell/file_names.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "shell/text.h"

namespace vorn::shell {

namespace {

namespace fs = std::filesystem;

// A folder holding more entries than this is not read further: the
// completer runs at every key press.
constexpr size_t kMostEntries = 10000;

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

fs::path PathOf(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

const char* HomeFolder() {
  const char* home = std::getenv("HOME");
#ifdef _WIN32
  if (home == nullptr || *home == '\0') home = std::getenv("USERPROFILE");
#endif
  return home != nullptr && *home != '\0' ? home : nullptr;
}

// The words of the argument text before the cursor, as SplitWords reads
// them, with the byte where the last one (being typed) starts.
struct TypedWords {
  std::string_view previous;  // the word before the one typed; empty if none
  bool previousQuoted = false;
  size_t start = 0;  // byte of the word typed, its quote included
};

TypedWords ScanWords(std::string_view line, size_t from) {
  TypedWords out;
  out.start = line.size();
  bool inWord = false, quoted = false;
  size_t start = 0;
  auto close = [&](size_t end) {
    out.previous = line.substr(start, end - start);
    out.previousQuoted = quoted;
    inWord = false;
  };
  for (size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (!inWord) {
      if (c == ' ' || c == '\t') continue;
      inWord = true;
      start = i;
      quoted = c == '"';
    } else if (quoted ? c == '"' : (c == ' ' || c == '\t')) {
      close(quoted ? i + 1 : i);
    }
  }
  if (inWord) out.start = start;
  return out;
}

struct Entry {
  std::string name;
  bool folder = false;
};

// Windows file names ignore case; Linux ones do not.
bool Begins(std::string_view name, std::string_view prefix) {
#ifdef _WIN32
  return HasPrefixFold(name, prefix);
#else
  return name.starts_with(prefix);
#endif
}

// The entries of folder whose names begin with prefix; dot files only when
// the prefix asks for them.
std::vector<Entry> MatchingEntries(const std::string& folder, std::string_view prefix) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(PathOf(folder), fs::directory_options::skip_permission_denied, ec);
  for (size_t seen = 0; !ec && it != fs::directory_iterator() && seen < kMostEntries; ++seen) {
    std::string name = Utf8Of(it->path().filename());
    const bool wanted = Begins(name, prefix) && (name[0] != '.' || prefix.starts_with('.'));
    if (wanted) {
      std::error_code typeError;
      out.push_back({std::move(name), it->is_directory(typeError)});
    }
    it.increment(ec);
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// The suggestion for one entry: the folder part as typed, the name, and the
// quotes the argument parser needs.
std::string Completed(std::string_view typedFolder, const Entry& e, bool quoted) {
  std::string text = std::string(typedFolder) + e.name + (e.folder ? "/" : "");
  if (!quoted && text.find(' ') == std::string::npos) return text;
  return "\"" + text + (e.folder ? "" : "\"");
}

size_t CodePoints(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) NextRune(text, i);
  return n;
}

}  // namespace

std::string ExpandHome(std::string_view path) {
  const bool tilde = path == "~" || (path.size() >= 2 && path[0] == '~' &&
                                     kSeparators.find(path[1]) != std::string_view::npos);
  const char* home = tilde ? HomeFolder() : nullptr;
  if (home == nullptr) return std::string(path);
  return std::string(home) + std::string(path.substr(1));
}

std::optional<console::SuggestionList> FileNameSuggestions(const console::InputDocument& d,
                                                           const TakesValue& takesValue) {
  const std::string line = d.TextBeforeCursor();
  const size_t command_end = line.find(' ');
  if (command_end == std::string::npos) return std::nullopt;
  const TypedWords words = ScanWords(line, command_end);
  const std::string_view word = std::string_view(line).substr(words.start);
  const bool quoted = word.starts_with('"');
  if (!quoted && word.starts_with('-')) return std::nullopt;
  if (!words.previousQuoted && words.previous.starts_with('-') && takesValue(words.previous)) {
    return std::nullopt;
  }
  const std::string_view typed = quoted ? word.substr(1) : word;
  std::vector<console::Suggestion> out;
  if (typed == "~" && HomeFolder() != nullptr) {
    out.push_back({"~/", ""});
  } else {
    const size_t cut = typed.find_last_of(kSeparators);
    const std::string_view folder = cut == std::string_view::npos ? "" : typed.substr(0, cut + 1);
    const std::string_view prefix = typed.substr(folder.size());
    for (const Entry& e : MatchingEntries(folder.empty() ? "." : ExpandHome(folder), prefix)) {
      out.push_back({Completed(folder, e, quoted), ""});
    }
  }
  console::SuggestionList list(std::move(out));
  list.set_replace_from(CodePoints(std::string_view(line).substr(0, words.start)));
  return list;
}

}  // namespace vorn::shell
