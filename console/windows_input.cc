#include "console/windows_input.h"

#include <utility>

#include "base/windows_text.h"

namespace vorn::console {

void WindowsInputDecoder::Feed(const INPUT_RECORD* records, size_t n, std::string& out) {
  std::wstring text;
  if (high_surrogate_ != 0) text.push_back(std::exchange(high_surrogate_, 0));
  for (size_t i = 0; i < n; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      resized_ = true;
      continue;
    }
    if (r.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    const wchar_t c = k.uChar.UnicodeChar;
    if (c == 0) continue;
    // A character typed as Alt + numpad digits arrives with the release
    // of Alt; every other character with the key press.
    if (!k.bKeyDown && k.wVirtualKeyCode != VK_MENU) continue;
    // A paste of CR LF line breaks arrives as both characters: the LF
    // after a CR would be a second, empty Enter.
    const bool lf_after_cr = c == L'\n' && after_cr_;
    after_cr_ = c == L'\r';
    if (lf_after_cr) continue;
    for (WORD rep = 0; rep < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); ++rep) text.push_back(c);
  }
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
    high_surrogate_ = text.back();
    text.pop_back();
  }
  out += windows::WideToUtf8(text);
}

bool WindowsInputDecoder::TakeResize() { return std::exchange(resized_, false); }

}  // namespace vorn::console
