// Console input records to the bytes a terminal would send. Input runs in
// virtual-terminal mode, so special keys already arrive as escape sequences
// (arrows as ESC [ A, Alt-D as ESC d); what is left is to turn the
// characters of key presses into UTF-8 and to notice window size changes.
// Kept apart from the console handle so that it can be tested on its own.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstddef>
#include <string>

namespace vorn::console {

class WindowsInputDecoder {
 public:
  // Appends the text of the key events among records to out. A surrogate
  // pair may be split across two calls; its first half waits here. An LF
  // right after a CR (a pasted CR LF line break) is dropped: the CR is the
  // line's Enter.
  void Feed(const INPUT_RECORD* records, size_t n, std::string& out);
  // True once after a window size change was seen.
  bool TakeResize();

 private:
  wchar_t high_surrogate_ = 0;
  bool resized_ = false;
  bool after_cr_ = false;  // the last character taken was a CR
};

}  // namespace vorn::console

#endif  // _WIN32
