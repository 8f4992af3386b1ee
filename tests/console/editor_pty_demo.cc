// A small program for the pseudo-terminal tests: reads lines with the line
// editor and a fixed completer and echoes each one as "line: [text]".
//   quit   ends with status 0
// Typed lines that make the completer misbehave, to test the fatal paths
// while the terminal is in raw mode:
//   boom!  the completer throws (an uncaught exception: terminate)
//   exit!  the completer calls exit(3)
// and lines that make it write while the line is edited:
//   log!   a log line on standard error
//   out!   text without a line end on standard output
// With VORN_DEMO_STDERR set, standard error goes to that file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/line_reader.h"
#include "console/output.h"

namespace {

using vorn::console::InputDocument;
using vorn::console::Suggestion;

std::vector<Suggestion> AllSuggestions() {
  std::vector<Suggestion> s = {{"apple", "red or green"},
                               {"apricot", "orange"},
                               {"banana", "yellow"},
                               {"log!now", "writes a log line"},
                               {"out!now", "writes to stdout"}};
  for (int i = 0; i < 30; ++i) {
    s.push_back({(i < 10 ? "item0" : "item") + std::to_string(i), "numbered"});
  }
  return s;
}

std::vector<Suggestion> Complete(const InputDocument& d) {
  if (d.Text == "boom!") throw std::runtime_error("completer failed");
  if (d.Text == "exit!") std::exit(3);
  if (d.Text == "log!") vorn::console::Log("something went wrong");
  if (d.Text == "out!") vorn::console::Out("from stdout");
  static const std::vector<Suggestion> all = AllSuggestions();
  const std::string before = d.TextBeforeCursor();
  const size_t space = before.rfind(' ');
  const std::string word = space == std::string::npos ? before : before.substr(space + 1);
  std::vector<Suggestion> out;
  for (const Suggestion& s : all) {
    if (s.Text.compare(0, word.size(), word) == 0) out.push_back(s);
  }
  return out;
}

void Print(const std::string& text) {
  ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace

int main() {
  if (const char* path = std::getenv("VORN_DEMO_STDERR")) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, STDERR_FILENO);
  }
  auto reader = vorn::console::NewStdinReader();
  for (;;) {
    const vorn::console::ReadResult r = reader->ReadLine("demo> ", Complete);
    if (r.eof) return 0;
    if (r.line == "quit") std::exit(0);
    Print("line: [" + r.line + "]\n");
  }
}
