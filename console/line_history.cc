#include "console/line_history.h"

#include <utility>

#include "console/keys.h"
#include "console/output.h"

namespace vorn::console {

void LineHistory::UseFile(std::unique_ptr<HistoryFile> file) {
  lines_.clear();
  for (const std::string& line : file->lines()) lines_.push_back(DecodeUtf8(line));
  file_ = std::move(file);
}

void LineHistory::Add(const std::string& line) {
  if (line.find_first_not_of(' ') == std::string::npos) return;
  std::u32string cps = DecodeUtf8(line);
  if (!lines_.empty() && lines_.back() == cps) return;
  lines_.push_back(std::move(cps));
  if (file_ == nullptr) return;
  if (Status st = file_->Append(line); !st.ok()) {
    Log(st.message() + "; the history is no longer kept");
    file_.reset();
  }
}

void LineHistory::StartLine() {
  pos_ = lines_.size();
  draft_.clear();
}

void LineHistory::Step(LineState& state, bool back) {
  if (back) {
    if (pos_ == 0) return;
    if (pos_ == lines_.size()) draft_ = state.text();
    state.SetText(lines_[--pos_]);
  } else {
    if (pos_ >= lines_.size()) return;
    ++pos_;
    state.SetText(pos_ == lines_.size() ? draft_ : lines_[pos_]);
  }
}

void LineHistory::Search::FindBefore(size_t from) {
  for (size_t i = from; i-- > 0;) {
    const size_t pos = lines_[i].find(query_);
    if (pos != std::u32string::npos) {
      match_ = i;
      at_ = pos;
      failed_ = false;
      return;
    }
  }
  failed_ = true;
}

void LineHistory::Search::Type(const std::u32string& text) {
  query_ += text;
  FindBefore(match_ < lines_.size() ? match_ + 1 : lines_.size());
}

void LineHistory::Search::Backspace() {
  if (!query_.empty()) query_.pop_back();
  FindBefore(lines_.size());
}

void LineHistory::Search::Again() {
  if (match_ < lines_.size()) FindBefore(match_);
}

std::string LineHistory::Search::Prompt() const {
  return std::string(failed_ ? "(failed reverse-i-search)'" : "(reverse-i-search)'") +
         EncodeUtf8(query_) + "': ";
}

LineState LineHistory::Search::Shown() const {
  LineState shown;
  if (match_ < lines_.size()) shown.SetText(lines_[match_], at_);  // cursor on the find
  return shown;
}

void LineHistory::Search::TakeInto(LineState& state) const {
  if (match_ < lines_.size()) state.SetText(lines_[match_]);
}

}  // namespace vorn::console
