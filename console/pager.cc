#include "console/pager.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstdlib>
#include <vector>

#include "console/ansi.h"
#include "console/platform.h"

namespace vorn::console {

namespace {

std::atomic<bool> g_stopped{false};

constexpr std::string_view kPrompt = "--More-- (space: page, Enter: line, q: quit)";

// What an external pager is sent is kept up to this length, to be written
// unpaged should the pager turn out never to have run (it then takes no
// more than a pipe's buffer before writes to it fail).
constexpr size_t kKeepSent = size_t{4} << 20;

// Pager commands that did not run: not tried again in this process.
std::vector<std::string> g_failedPagers;

size_t CountLines(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TerminalSize PagedOutput::ScreenSize() {
  return terminal_ != nullptr ? terminal_->Size() : TerminalSize{};
}

std::optional<PagerMode> ParsePagerMode(std::string_view name) {
  if (name == "off") return PagerMode::kOff;
  if (name == "on") return PagerMode::kOn;
  if (name == "auto") return PagerMode::kAuto;
  return std::nullopt;
}

std::string_view PagerModeName(PagerMode mode) {
  switch (mode) {
    case PagerMode::kOn:
      return "on";
    case PagerMode::kAuto:
      return "auto";
    case PagerMode::kOff:
      break;
  }
  return "off";
}

std::string ChoosePagerCommand(const char* vorn_pager, const char* pager, bool less_found) {
  for (const char* named : {vorn_pager, pager}) {
    if (named != nullptr && *named != '\0') return named;
  }
  return less_found ? "less -FRX" : "";
}

bool OutputStopped() { return g_stopped.load(std::memory_order_relaxed); }

void StopOutput() { g_stopped = true; }

PagedOutput::PagedOutput(PagerMode mode) : mode_(mode) {
  g_stopped = false;
  if (mode_ == PagerMode::kOff || !OutIsTerminal()) return;
  active_ = true;
  terminal_ = NewStdinTerminal();  // none: no built-in pager
  SetOutputDiversion(this);
}

PagedOutput::~PagedOutput() {
  if (!active_) return;
  SetOutputDiversion(nullptr);
  if (!started_ && !held_.empty()) platform::WriteAll(platform::Stream::kOut, held_);
  if (external_ != nullptr) ExternalEnded(platform::FinishPager(external_));
  // Said here, with the output no longer diverted: a log line written from
  // within Take would wait for the output lock Take is called under.
  if (failedStatus_ > 0) {
    LogError("the pager did not run (" + command_ + ", exit status " +
             std::to_string(failedStatus_) + "): output written unpaged");
  }
  if (built_in_ && !line_start_.empty() && !g_stopped) {
    platform::WriteAll(platform::Stream::kOut, line_start_);
  }
  g_stopped = false;
}

void PagedOutput::Take(std::string_view text) {
  if (g_stopped) return;
  if (started_) return Deliver(text);
  held_.append(text);
  held_lines_ += CountLines(text);
  const size_t screen = static_cast<size_t>(std::max(ScreenSize().rows, 2));
  if (mode_ == PagerMode::kAuto && held_lines_ + 1 < screen) return;
  Start();
}

void PagedOutput::Start() {
  started_ = true;
  size_ = ScreenSize();
  const std::string command =
      ChoosePagerCommand(std::getenv("VORN_PAGER"), std::getenv("PAGER"), platform::OnPath("less"));
  const bool failedBefore =
      std::find(g_failedPagers.begin(), g_failedPagers.end(), command) != g_failedPagers.end();
  if (!command.empty() && failedBefore) {
    // Said once, when it failed: unpaged from then on.
    std::string held = std::move(held_);
    held_.clear();
    return platform::WriteAll(platform::Stream::kOut, held);
  }
  if (!command.empty()) external_ = platform::StartPager(command);
  command_ = command;
  if (external_ == nullptr && terminal_ != nullptr) {
    built_in_ = true;
    lines_left_ = static_cast<size_t>(std::max(size_.rows - 1, 1));
  }
  std::string held = std::move(held_);
  held_.clear();
  Deliver(held);
}

void PagedOutput::Deliver(std::string_view text) {
  if (external_ != nullptr) return DeliverExternal(text);
  if (!built_in_) return platform::WriteAll(platform::Stream::kOut, text);
  DeliverBuiltIn(text);
}

void PagedOutput::DeliverExternal(std::string_view text) {
  if (keepSent_) sent_.append(text);
  if (sent_.size() > kKeepSent) {
    keepSent_ = false;
    sent_.clear();
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), external_) == text.size();
  if (written && std::fflush(external_) == 0) return;
  std::FILE* pager = std::exchange(external_, nullptr);
  ExternalEnded(platform::FinishPager(pager));
}

void PagedOutput::ExternalEnded(int status) {
  // 0: it ran and was quit; -1: a signal ended it (Ctrl-C). Either way
  // the rest of the output is not wanted.
  if (status <= 0 || !keepSent_) {
    g_stopped = true;
    return;
  }
  g_failedPagers.push_back(command_);
  failedStatus_ = status;  // said once the output no longer comes through here
  platform::WriteAll(platform::Stream::kOut, sent_);
  sent_.clear();
}

// Whole lines go out while the screen has room; then the prompt waits.
void PagedOutput::DeliverBuiltIn(std::string_view text) {
  line_start_.append(text);
  std::string_view rest = line_start_;
  std::string out;
  while (!g_stopped) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    if (lines_left_ == 0) {
      platform::WriteAll(platform::Stream::kOut, out);
      out.clear();
      if (!AskToGoOn(lines_left_)) g_stopped = true;
      continue;
    }
    out.append(rest.substr(0, end + 1));
    rest.remove_prefix(end + 1);
    --lines_left_;
  }
  platform::WriteAll(platform::Stream::kOut, out);
  line_start_ = g_stopped ? std::string() : std::string(rest);
}

bool PagedOutput::AskToGoOn(size_t& rows) {
  platform::WriteAll(platform::Stream::kOut, kPrompt);
  bool go_on = false;
  if (terminal_->EnterRaw()) {
    while (!go_on) {
      // One read may bring several keys typed ahead: each answers one
      // prompt, in turn, none is dropped.
      if (keys_.empty() && terminal_->Read(keys_, -1) == ReadStatus::kClosed) break;
      if (keys_.empty()) continue;
      const char c = keys_[0];
      keys_.erase(0, 1);
      if (c == 'q' || c == 'Q' || c == '\x03') break;
      if (c == ' ') rows = static_cast<size_t>(std::max(size_.rows - 1, 1));
      if (c == '\r' || c == '\n') rows = 1;
      go_on = c == ' ' || c == '\r' || c == '\n';
    }
    terminal_->Restore();
  }
  std::string erase = "\r";
  erase.append(ansi::kClearLineRight);
  platform::WriteAll(platform::Stream::kOut, erase);
  return go_on;
}

}  // namespace vorn::console
