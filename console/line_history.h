// The lines accepted at the prompt: the history file's before them, the
// stepping back and forth through them (Up, Down), and the reverse search
// of Ctrl-R as the user types its query.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "console/history_file.h"
#include "console/line_state.h"

namespace vorn::console {

class LineHistory {
 public:
  // The lines accepted so far in this run, oldest first (with those of the
  // history file before them).
  const std::vector<std::u32string>& lines() const { return lines_; }
  // Starts with the file's lines and appends each line accepted from now
  // on to it. A file that fails to take a line is reported once and no
  // longer written.
  void UseFile(std::unique_ptr<HistoryFile> file);
  // A line accepted: kept unless blank or the same as the last one.
  void Add(const std::string& line);
  // A new line is being typed: stepping starts from it.
  void StartLine();
  // Up/Down and Ctrl-P/Ctrl-N without a menu selection: earlier lines, and
  // back to the line being typed.
  void Step(LineState& state, bool back);

  // One Ctrl-R search: the query typed so far and the line it found,
  // newest first.
  class Search {
   public:
    explicit Search(const LineHistory& history) : lines_(history.lines()), match_(lines_.size()) {}
    void Type(const std::u32string& text);  // the query grows
    void Backspace();                       // it shrinks: found again from the newest
    void Again();                           // Ctrl-R: the next older line that holds it
    // The search line as shown: its prompt, and the line found with the
    // cursor on the query.
    std::string Prompt() const;
    LineState Shown() const;
    // Puts the line found (when there is one) into state.
    void TakeInto(LineState& state) const;

   private:
    void FindBefore(size_t from);
    const std::vector<std::u32string>& lines_;
    std::u32string query_;
    size_t match_;   // index of the line found; lines_.size(): none
    size_t at_ = 0;  // where the query was found in it
    bool failed_ = false;
  };

 private:
  std::vector<std::u32string> lines_;
  std::unique_ptr<HistoryFile> file_;  // none: the history ends with the run
  size_t pos_ = 0;                     // lines_.size(): the line being typed
  std::u32string draft_;               // the line being typed, while browsing
};

}  // namespace vorn::console
