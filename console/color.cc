#include "console/color.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/ansi.h"
#include "console/platform.h"

namespace vorn::console {

namespace {
// -1: not decided yet; 0: off; 1: on. Atomic so that a first use from the
// editor's input task cannot race the shell thread.
std::atomic<int> g_color{-1};
}  // namespace

bool DecideColor() {
  if (std::getenv("NO_COLOR") != nullptr) return false;  // present, any value
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return platform::StdoutIsConsole();
}

bool ColorEnabled() {
  int v = g_color.load(std::memory_order_acquire);
  if (v < 0) {
    // Two threads may both find -1 and both decide; they work from the same environment and
    // console, so either store will do.
    v = DecideColor() ? 1 : 0;
    g_color.store(v, std::memory_order_release);
  }
  return v == 1;
}

void ChooseColor(ColorChoice choice) {
  if (choice == ColorChoice::Auto) {
    g_color.store(-1);
  } else {
    g_color.store(choice == ColorChoice::Always ? 1 : 0);
  }
}

void SetColorEnabledForTest(bool on) { g_color.store(on ? 1 : 0); }
void ResetColorForTest() { g_color.store(-1); }

std::string ColorFormatter::Open() const {
  if (!ColorEnabled()) return {};
  std::string open(ansi::kCsi);
  for (size_t i = 0; i < attrs_.size(); ++i) {
    if (i > 0) open += ';';
    open += std::to_string(attrs_[i]);
  }
  open += 'm';
  return open;
}

std::string ColorFormatter::Close() const {
  return ColorEnabled() ? std::string(ansi::kReset) : std::string();
}

void ColorFormatter::AppendTo(std::string& out, std::string_view text) const {
  if (!ColorEnabled()) {
    out.append(text);
    return;
  }
  out += Open();
  out.append(text);
  out += Close();
}

std::string ColorFormatter::operator()(std::string_view text) const {
  std::string out;
  // The 16 spare bytes hold both sequences: {32, 4} takes 7 bytes to open and 4 to close.
  out.reserve(text.size() + 16);
  AppendTo(out, text);
  return out;
}

}  // namespace vorn::console
