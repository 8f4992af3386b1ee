// Build-time tool: writes the COMMANDS section of the man page, in man(7)
// markup, from the shell's command table, so that the page lists exactly
// the commands the program has. Usage: vorn-man-commands OUTPUT-FILE
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/command_table.h"

namespace {

using vorn::shell::CommandRow;
using vorn::shell::OptionHelp;

// The text as roff input: a backslash and a minus sign (which roff would
// set as a hyphen) escaped, and a line that would start with a control
// character made plain text.
std::string Roff(std::string_view text) {
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A sentence ends with a full stop; the table's descriptions and option
// meanings are written without one.
std::string Sentence(std::string_view text) {
  std::string out = Roff(text);
  if (!out.empty() && out.back() != '.') out += '.';
  if (!out.empty()) out.front() = static_cast<char>(std::toupper(out.front()));
  return out;
}

// Fill-mode text: words on lines of at most 72 bytes, since roff joins them
// again and over-long input lines are hard to read and review.
std::string Wrapped(const std::string& text) {
  std::string out, line;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > 72) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return line.empty() ? out : out + line + "\n";
}

std::string Aliases(const CommandRow& row) {
  std::string out;
  for (const std::string& alias : row.record->Aliases) {
    out += (out.empty() ? "" : ", ") + ("\\fB" + Roff(alias) + "\\fR");
  }
  return out;
}

std::string Options(const std::vector<OptionHelp>& options) {
  if (options.empty()) return "";
  std::string out = ".RS\n";
  for (const OptionHelp& o : options) {
    out += ".TP\n.B " + Roff(o.name) + "\n" + Wrapped(Sentence(o.meaning));
  }
  return out + ".RE\n";
}

// One command: its syntax as the tag, then what it does, its aliases, its
// options and an example that runs as shown.
std::string Entry(const CommandRow& row) {
  std::string text = Sentence(row.record->Description);
  const std::string aliases = Aliases(row);
  if (!aliases.empty()) {
    text += (row.record->Aliases.size() == 1 ? " Alias: " : " Aliases: ") + aliases + ".";
  }
  std::string out = ".TP\n.B " + Roff(row.help.syntax) + "\n" + Wrapped(text);
  out += Options(row.help.options);
  out += ".IP\nExample: \\fB" + Roff(row.help.example) + "\\fR\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-man-commands OUTPUT-FILE\n");
    return 2;
  }
  std::string page;
  for (const CommandRow& row : vorn::shell::CommandTable()) page += Entry(row);
  // Binary mode: the same line ends on every system that builds the page.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
