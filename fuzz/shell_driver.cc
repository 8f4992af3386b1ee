#include "fuzz/shell_driver.h"

#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/line_editor.h"
#include "console/menu.h"
#include "console/terminal.h"
#include "console/output.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/complete.h"
#include "shell/listing.h"
#include "explorer/diff.h"
#include "explorer/watch.h"
#include "pagestore/tx.h"
#include "shell/root.h"

namespace vorn::fuzz {

namespace {

// Bounds that keep one run short while still reaching every command.
constexpr int kMaxDepth = 6;
constexpr size_t kMaxKeysShown = 16;
constexpr int kMaxBucketsEntered = 32;
constexpr size_t kMenuRows = 8;

// A terminal whose keys come from a script and whose output is dropped: a
// narrow, short window, so that long keys wrap and the menu scrolls.
class ScriptedTerminal : public console::Terminal {
 public:
  static constexpr const char* kPause = "";  // a read that times out

  explicit ScriptedTerminal(std::deque<std::string> keys) : keys_(std::move(keys)) {}
  bool EnterRaw() override { return true; }
  void Restore() override {}
  // Each entry arrives when read: a look at what is already waiting
  // (timeout 0) finds nothing, so that each gets its completion and redraw.
  console::ReadStatus Read(std::string& out, int timeout_ms) override {
    if (timeout_ms == 0) return console::ReadStatus::kTimeout;
    if (keys_.empty()) return console::ReadStatus::kClosed;
    std::string next = std::move(keys_.front());
    keys_.pop_front();
    if (next.empty()) return console::ReadStatus::kTimeout;
    out += next;
    return console::ReadStatus::kData;
  }
  void Write(std::string_view) override {}
  console::TerminalSize Size() override { return {30, 10}; }
  bool TakeResize() override { return false; }
  void Interrupt() override {}

 private:
  std::deque<std::string> keys_;
};

// A session at the prompt that goes through completion, the menu, the
// history, a paste and the line's editing keys with the file's own key
// names. Text typed in one go arrives as one read, as typing ahead does;
// menu and editing keys arrive one read each.
std::deque<std::string> EditorScript(const std::string& key) {
  std::deque<std::string> s;
  auto keys = [&s](std::initializer_list<const char*> each) {
    s.insert(s.end(), each.begin(), each.end());
  };
  s.emplace_back("ls\rcd ");
  keys({"\t", "\t", "\x1b[Z", "\x1b[6~", "\x0e", "\r"});  // through the menu of keys, then enter
  s.emplace_back("la\rshow " + key.substr(0, 1));
  keys({"\t", "\x1b[B", "\x1b[5~", "\x10", "\r", "b\r"});
  keys({"\x1b[A", "\x1b[A", "\x1b[B", "\r", "\x12", "l", "\x12", "\r"});  // history, Ctrl-R
  s.emplace_back("show \x1b[200~" + key + "\x1b[201~");
  // Move and cut by grapheme and by word, yank back, then run it.
  keys({"\x1b[D", "\x1b[D", "\x1b[1;5D", "\x01",
        "\x1b"
        "d",
        "\x19", "\x05", "\x17", "\x19", "\x08", "\x1b", ScriptedTerminal::kPause, "\x0c", "\r"});
  s.emplace_back("find " + key.substr(0, 2) + "\rtree\r");
  s.emplace_back("\x04");  // Ctrl-D on an empty line
  s.emplace_back("q\r");
  return s;
}

class ShellRun {
 public:
  ShellRun(explorer::State& state, ShellReport& report)
      : s_(state),
        r_(report),
        registry_(shell::NewShellRegistry()),
        completer_(&state, &registry_) {}

  // The commands of one bucket, then the buckets below it, entered the
  // three ways a user can: cd, the bare name, the quoted name.
  void Bucket(int depth) {
    for (std::string_view line :
         {"ls", "ls --skip 1 --limit 2", "la", "count", "stats-bucket", "pwd"})
      Run(line);
    std::vector<std::string> keys, buckets;
    if (auto list = s_.ListEntries(); list.ok()) {
      // The listing as a terminal gets it, control characters escaped.
      (void)shell::RenderListingTable(**list, 0, 0, true);
      for (const auto& e : **list) {
        if (keys.size() < kMaxKeysShown) keys.emplace_back(e.Name);
        if (e.IsBucket()) buckets.emplace_back(e.Name);
      }
    }
    Complete("cd ");
    Complete("show ");
    if (!keys.empty()) {
      Complete("cd " + keys.front().substr(0, 1));
      Complete("show " + keys.back().substr(0, 2));
    }
    for (const std::string& key : keys) {
      Run("show " + key);
      Run("get " + key);
    }
    for (size_t i = 0; i < buckets.size(); ++i) {
      if (depth >= kMaxDepth || r_.buckets_entered >= kMaxBucketsEntered) break;
      const size_t before = s_.Path().size();
      static const char* const kHow[] = {"cd ", "", "\""};
      const std::string how = kHow[i % 3];
      Run(how + buckets[i] + (how == "\"" ? "\"" : ""));
      if (s_.Path().size() != before + 1) continue;
      ++r_.buckets_entered;
      Bucket(depth + 1);
      Run(i % 2 ? "back" : "cd ..");
    }
  }

  // The commands that look at the whole file or below the root.
  void Root() {
    Run("root");
    std::string text = "e";
    if (auto list = s_.ListEntries(); list.ok() && !(*list)->empty()) {
      text = std::string((**list)[0].Name.substr(0, 2));
    }
    Run("find " + text);
    Run("find --keys --limit 3 " + text);
    for (std::string_view line :
         {"find --values 1", "tree", "tree 0", "check", "stats-db", "space", "space --all"})
      Run(line);
    // The machine formats over the same walks, and export (to standard
    // output: the fuzz target writes no files).
    for (std::string_view line :
         {"format jsonl", "la", "find --limit 5 e", "tree 0", "export", "check", "format json",
          "export", "stats-bucket", "show missing", "format csv", "export --format tsv",
          "ls --prefix a", "space --limit 3", "format text", "get --hex missing",
          "export --format xml"}) {
      Run(line);
    }
    // Arguments the commands refuse or read past, and lines that name nothing.
    for (std::string_view line : {"ls --limit x --skip -3 --limit", "tree x", "tree -1", "find",
                                  "find --keys", "show", "show missing", "cd", "cd missing",
                                  "\"missing\"", "back", "help", "clear", "pwd extra"}) {
      Run(line);
    }
    for (std::string_view prefix : {"", "s", "ls --", "find --", "tree "})
      Complete(std::string(prefix));
    // The file against itself (one file: shared pages passed over), in
    // text and a machine format; then the merge walk of two files' way.
    const std::string self = s_.Store().path();
    for (const std::string& line :
         std::vector<std::string>{"diff " + self, "diff --keys-only --limit 3 " + self,
                                  "format jsonl", "diff " + self, "format text", "diff", "watch"}) {
      Run(line);
    }
    CompareAsTwoFiles();
  }

  // The root bucket against itself, read as if the two were different
  // files: every page of both sides read, in step.
  void CompareAsTwoFiles() {
    struct Discard : explorer::DiffSink {
      bool Row(const explorer::DiffRow&) override { return true; }
      void Damage(const std::vector<std::string>&, const Status&) override {}
    } sink;
    (void)s_.Store().View([&](pagestore::Tx& tx) {
      return explorer::CompareBuckets(tx.Root(), tx.Root(), /*samePages=*/false, {}, sink);
    });
  }

  // Every command of the table, so that a new one is driven without being
  // named here: bare, with its help, completion and example (an example
  // that writes a file runs bare only: the fuzz target writes no files).
  // Quit comes last, whatever its row, as it ends a loop.
  void EveryCommand() {
    for (const shell::CommandRow& row : shell::CommandTable()) {
      const shell::Command& cmd = *row.record;
      Run("help " + cmd.Text);
      Complete(cmd.Text + " ");
      for (const std::string& alias : cmd.Aliases) Complete(alias + " ");
      if (&cmd == &shell::CmdQuit) continue;
      Run(cmd.Text);
      if (!row.exampleWritesFile) Run(row.help.example);
    }
    Run(shell::CmdQuit.Text);
  }

  void Run(std::string_view line) {
    shell::ExecuteLine(s_, registry_, line);
    ++r_.lines_run;
  }

  // The prompt loop itself, with the line editor on a scripted terminal.
  void Editor() {
    Run("root");
    std::string key = "k";
    if (auto list = s_.ListEntries(); list.ok() && !(*list)->empty())
      key = std::string((**list)[0].Name);
    console::EditorOptions options;
    options.menu_rows = 3;
    console::LineEditor editor(std::make_unique<ScriptedTerminal>(EditorScript(key)), options);
    (void)shell::RunLines(s_, registry_, editor, shell::LoopOptions{});
  }

 private:
  // What the editor does at a key press: complete, then lay out the menu.
  void Complete(const std::string& text) {
    console::InputDocument d;
    d.Text = text;
    d.CursorPosition = console::CodePointCount(text);
    const console::SuggestionList list = completer_.Complete(d);
    console::MenuLayout layout;
    layout.rows = kMenuRows;
    layout.selected = list.empty() ? -1 : static_cast<int>(list.size() - 1);
    layout.first = console::ScrollMenu(list.size(), layout.selected, 0, kMenuRows);
    layout.width = 40;
    layout.widths = console::MeasureMenu(list, layout.first, kMenuRows, {});
    (void)console::LayoutMenu(list, layout);
  }

  explorer::State& s_;
  ShellReport& r_;
  shell::CommandRegistry registry_;
  shell::StateCompleter completer_;
};

int CountErrors(const std::string& err) {
  int n = 0;
  for (size_t at = err.find("Error: "); at != std::string::npos; at = err.find("Error: ", at + 1))
    ++n;
  return n;
}

}  // namespace

ShellReport DriveShell(const std::string& path) {
  ShellReport report;
  console::Capture output;
  auto state = shell::OpenState(path);
  if (!state.ok()) return report;
  report.opened = true;
  ShellRun run(**state, report);
  run.Bucket(0);
  run.Root();
  run.Editor();
  run.EveryCommand();
  (*state)->Done();
  // The same file opened as a live store (no lock; reads that meet damage
  // look for a newer state first): the top bucket's commands and the walks.
  if (auto live = shell::OpenState(path, explorer::OpenMode::Live); live.ok()) {
    ShellRun again(**live, report);
    again.Bucket(kMaxDepth);
    for (std::string_view line : {"find e", "tree 0", "check"}) again.Run(line);
    // watch's base: every page below the root hashed.
    explorer::Watcher watcher(**live);
    (void)watcher.Start();
    (*live)->Done();
  }
  report.errors = CountErrors(output.err());
  return report;
}

}  // namespace vorn::fuzz
