// Paging a command's output: off (the default), on, or auto (only output
// longer than the screen). Output is paged only where standard output is a
// terminal. The pager is $VORN_PAGER, else $PAGER, else `less -FRX` when
// less is installed, else a small built-in pager (space: a page, Enter: a
// line, q: quit). Quitting the pager drops the rest of the command's
// output and tells the command to stop (OutputStopped). A pager that does
// not run (a missing program, one that fails at once) is said in an error
// line, and the output is written unpaged; it is not tried again.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/output.h"
#include "console/terminal.h"

namespace vorn::console {

enum class PagerMode { kOff, kOn, kAuto };

// "off", "on" or "auto"; none for anything else.
std::optional<PagerMode> ParsePagerMode(std::string_view name);
std::string_view PagerModeName(PagerMode mode);

// The pager's command line from the environment's two variables (either
// may be null): the first that is set and not empty, else "less -FRX" when
// less is found; empty: the built-in pager.
std::string ChoosePagerCommand(const char* vorn_pager, const char* pager, bool less_found);

// True while the user has quit the pager of the command running: what it
// writes is dropped, and a long walk should stop.
bool OutputStopped();
// The reader of the output is gone (the user quit the pager, or a test's
// capture plays that part): the rest is dropped and OutputStopped() holds
// until the next command's output begins.
void StopOutput();

// For as long as it lives, what a command writes to a terminal is paged as
// the mode says. Auto holds output back until it is longer than the
// screen; shorter output goes out as it was when the command ends.
class PagedOutput : private OutputDiversion {
 public:
  explicit PagedOutput(PagerMode mode);
  ~PagedOutput() override;
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

 private:
  void Take(std::string_view text) override;
  TerminalSize ScreenSize();
  void Start();
  void Deliver(std::string_view text);
  void DeliverExternal(std::string_view text);
  // The external pager ended (its status): quit by the user, or never ran,
  // when what it was sent goes out unpaged.
  void ExternalEnded(int status);
  void DeliverBuiltIn(std::string_view text);
  // The built-in pager's prompt: true to go on (rows: how many more lines).
  bool AskToGoOn(size_t& rows);

  PagerMode mode_;
  bool active_ = false;   // installed: the mode pages and stdout is a terminal
  bool started_ = false;  // output goes to the pager (not held back)
  std::string held_;      // auto: the output until it passes a screen
  size_t held_lines_ = 0;
  TerminalSize size_;
  std::FILE* external_ = nullptr;
  std::string command_;  // the external pager's command line
  std::string sent_;     // what the external pager was sent, while it is short
  bool keepSent_ = true;
  int failedStatus_ = 0;                // the exit status of an external pager that did not run
  std::unique_ptr<Terminal> terminal_;  // its size; the built-in pager's keys
  bool built_in_ = false;
  size_t lines_left_ = 0;   // the built-in pager's lines before its prompt
  std::string line_start_;  // part of a line not yet ended
  std::string keys_;        // keys read but not yet answered (typed ahead)
};

}  // namespace vorn::console
