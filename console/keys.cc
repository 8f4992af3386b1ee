#include "console/keys.h"

#include <array>

#include "base/utf8.h"

namespace vorn::console {
namespace {

constexpr char kEsc = '\x1b';

// Length of the valid UTF-8 sequence at the start of `in` (see
// utf8::SequenceLengthOrIncomplete): 1-4, 0 when invalid, -1 when truncated.
int Utf8SequenceLength(std::string_view in) {
  return utf8::SequenceLengthOrIncomplete(reinterpret_cast<const unsigned char*>(in.data()),
                                          in.size());
}

// len must be a positive result of Utf8SequenceLength() for the same input; its 0 and -1 are not
// lengths.
char32_t Utf8Value(std::string_view in, int len) {
  return utf8::Decode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<size_t>(len));
}

Decoded Make(KeyCode code, size_t consumed) { return Decoded{Key{code, {}}, consumed}; }

Decoded DecodeControl(unsigned char c) {
  switch (c) {
    case 0x01:
      return Make(KeyCode::kCtrlA, 1);
    case 0x02:
      return Make(KeyCode::kCtrlB, 1);
    case 0x03:
      return Make(KeyCode::kCtrlC, 1);
    case 0x04:
      return Make(KeyCode::kCtrlD, 1);
    case 0x05:
      return Make(KeyCode::kCtrlE, 1);
    case 0x06:
      return Make(KeyCode::kCtrlF, 1);
    case 0x07:
      return Make(KeyCode::kCtrlG, 1);
    case 0x08:
      return Make(KeyCode::kBackspace, 1);
    case 0x09:
      return Make(KeyCode::kTab, 1);
    case 0x0A:
      return Make(KeyCode::kEnter, 1);
    case 0x0B:
      return Make(KeyCode::kCtrlK, 1);
    case 0x0C:
      return Make(KeyCode::kCtrlL, 1);
    case 0x0D:
      return Make(KeyCode::kEnter, 1);
    case 0x0E:
      return Make(KeyCode::kCtrlN, 1);
    case 0x10:
      return Make(KeyCode::kCtrlP, 1);
    case 0x12:
      return Make(KeyCode::kCtrlR, 1);
    case 0x15:
      return Make(KeyCode::kCtrlU, 1);
    case 0x17:
      return Make(KeyCode::kCtrlW, 1);
    case 0x19:
      return Make(KeyCode::kCtrlY, 1);
    case 0x7F:
      return Make(KeyCode::kBackspace, 1);
    default:
      return Make(KeyCode::kUnknown, 1);
  }
}

// CSI with a numeric first parameter and '~' (ESC [ n ~), the VT220 style
// of the editing keys.
KeyCode TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyCode::kHome;
    case 4:
    case 8:
      return KeyCode::kEnd;
    case 3:
      return KeyCode::kDelete;
    case 5:
      return KeyCode::kPageUp;
    case 6:
      return KeyCode::kPageDown;
    case 200:
      return KeyCode::kPasteStart;
    case 201:
      return KeyCode::kPasteEnd;
    default:
      return KeyCode::kUnknown;
  }
}

// The final byte of a CSI or SS3 sequence; `ctrl` when the modifier
// parameter says Ctrl (5) so that Ctrl-Left/Right become word moves.
KeyCode FinalKey(char final_byte, bool ctrl) {
  switch (final_byte) {
    case 'A':
      return KeyCode::kUp;
    case 'B':
      return KeyCode::kDown;
    case 'C':
      return ctrl ? KeyCode::kCtrlRight : KeyCode::kRight;
    case 'D':
      return ctrl ? KeyCode::kCtrlLeft : KeyCode::kLeft;
    case 'H':
      return KeyCode::kHome;
    case 'F':
      return KeyCode::kEnd;
    case 'Z':
      return KeyCode::kShiftTab;
    default:
      return KeyCode::kUnknown;
  }
}

// ESC [ params intermediates final. `in` starts with ESC [.
Decoded DecodeCsi(std::string_view in) {
  size_t i = 2;
  // -1 marks a parameter that was not given, which the Ctrl test below tells apart from a given 0.
  std::array<int, 2> params{-1, -1};
  size_t param_index = 0;
  while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) {
    const char c = in[i];
    // Digits beyond the second parameter are skipped, as are other parameter bytes such as '?',
    // but they still count towards the length consumed.
    if (c >= '0' && c <= '9' && param_index < params.size()) {
      int& p = params[param_index];
      p = (p < 0 ? 0 : p) * 10 + (c - '0');
      // The cap keeps a long run of digits from overflowing int.
      if (p > 100000) p = 100000;
    } else if (c == ';') {
      ++param_index;
    }
    ++i;
  }
  while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  // The input ended before the final byte; 0 asks DecodeEscape() to wait or, when final, to settle
  // for the Escape key.
  if (i >= in.size()) return Make(KeyCode::kUnknown, 0);
  const char final_byte = in[i];
  if (final_byte < 0x40 || final_byte > 0x7E) {
    // Not a well-formed sequence: drop the introducer only and let the
    // rest be read as keys.
    return Make(KeyCode::kUnknown, 2);
  }
  // Only the first parameter counts here, so ESC [ 3 ; 5 ~ is a plain delete.
  if (final_byte == '~') return Make(TildeKey(params[0]), i + 1);
  // rxvt sends ESC [ 5 C for Ctrl-Right as well as the xterm ESC [ 1 ; 5 C.
  const bool ctrl = params[1] == 5 || (params[0] == 5 && params[1] < 0);
  // For ESC [ 1 ; 5 C, params is {1, 5} and i is 5, which gives kCtrlRight with 6 bytes consumed.
  return Make(FinalKey(final_byte, ctrl), i + 1);
}

Decoded DecodeEscape(std::string_view in, bool final) {
  // A lone ESC is either the Escape key or the start of a sequence; only final can tell.
  if (in.size() < 2) return final ? Make(KeyCode::kEscape, 1) : Make(KeyCode::kUnknown, 0);
  const char c = in[1];
  if (c == '[') {
    Decoded d = DecodeCsi(in);
    // Takes the ESC alone, so the rest of a cut-off sequence is read next as ordinary keys: ESC [
    // 1 gives Escape, "[" and "1".
    if (d.consumed == 0 && final) return Make(KeyCode::kEscape, 1);
    return d;
  }
  if (c == 'O') {
    if (in.size() < 3) return final ? Make(KeyCode::kEscape, 1) : Make(KeyCode::kUnknown, 0);
    // rxvt: ESC O c / ESC O d for Ctrl-Right / Ctrl-Left.
    if (in[2] == 'c') return Make(KeyCode::kCtrlRight, 3);
    if (in[2] == 'd') return Make(KeyCode::kCtrlLeft, 3);
    return Make(FinalKey(in[2], false), 3);
  }
  if (c == 'b') return Make(KeyCode::kAltB, 2);
  if (c == 'd') return Make(KeyCode::kAltD, 2);
  if (c == 'f') return Make(KeyCode::kAltF, 2);
  if (c == 0x7F || c == 0x08) return Make(KeyCode::kAltBackspace, 2);
  // The second ESC stays in the input because it may open a sequence: ESC ESC [ A gives Escape and
  // then Up.
  if (c == kEsc) return Make(KeyCode::kEscape, 1);
  return Make(KeyCode::kUnknown, 2);  // some other Alt combination
}

}  // namespace

// The input must not be empty. With final set at least one byte is consumed, so a loop that drains
// the buffer comes to an end.
Decoded DecodeKey(std::string_view in, bool final) {
  const auto b = static_cast<unsigned char>(in[0]);
  if (b == static_cast<unsigned char>(kEsc)) return DecodeEscape(in, final);
  if (b < 0x20 || b == 0x7F) return DecodeControl(b);
  const int len = Utf8SequenceLength(in);
  // A multi-byte character cut off by the end of the input waits for its remaining bytes.
  if (len < 0 && !final) return Make(KeyCode::kUnknown, 0);
  // An invalid byte, or a truncated sequence when final, goes through one byte at a time as text,
  // so nothing typed or pasted is lost.
  const size_t n = len > 0 ? static_cast<size_t>(len) : 1;
  return Decoded{Key{KeyCode::kText, std::string(in.substr(0, n))}, n};
}

std::string KeyName(const Key& key) {
  switch (key.code) {
    case KeyCode::kText:
      return key.text;
    case KeyCode::kEnter:
      return "enter";
    case KeyCode::kTab:
      return "tab";
    case KeyCode::kShiftTab:
      return "shift-tab";
    case KeyCode::kUp:
      return "up";
    case KeyCode::kDown:
      return "down";
    case KeyCode::kLeft:
      return "left";
    case KeyCode::kRight:
      return "right";
    case KeyCode::kHome:
      return "home";
    case KeyCode::kEnd:
      return "end";
    case KeyCode::kDelete:
      return "delete";
    case KeyCode::kBackspace:
      return "backspace";
    case KeyCode::kCtrlA:
      return "ctrl-a";
    case KeyCode::kCtrlB:
      return "ctrl-b";
    case KeyCode::kCtrlC:
      return "ctrl-c";
    case KeyCode::kCtrlD:
      return "ctrl-d";
    case KeyCode::kCtrlE:
      return "ctrl-e";
    case KeyCode::kCtrlF:
      return "ctrl-f";
    case KeyCode::kCtrlG:
      return "ctrl-g";
    case KeyCode::kCtrlK:
      return "ctrl-k";
    case KeyCode::kCtrlL:
      return "ctrl-l";
    case KeyCode::kCtrlN:
      return "ctrl-n";
    case KeyCode::kCtrlP:
      return "ctrl-p";
    case KeyCode::kCtrlR:
      return "ctrl-r";
    case KeyCode::kCtrlU:
      return "ctrl-u";
    case KeyCode::kCtrlW:
      return "ctrl-w";
    case KeyCode::kCtrlY:
      return "ctrl-y";
    case KeyCode::kAltB:
      return "alt-b";
    case KeyCode::kAltD:
      return "alt-d";
    case KeyCode::kAltF:
      return "alt-f";
    case KeyCode::kAltBackspace:
      return "alt-backspace";
    case KeyCode::kCtrlLeft:
      return "ctrl-left";
    case KeyCode::kCtrlRight:
      return "ctrl-right";
    case KeyCode::kPageUp:
      return "page-up";
    case KeyCode::kPageDown:
      return "page-down";
    case KeyCode::kEscape:
      return "escape";
    case KeyCode::kPasteStart:
      return "paste";
    case KeyCode::kPasteEnd:
      return "paste-end";
    case KeyCode::kUnknown:
      break;
  }
  return "unknown";
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int len = Utf8SequenceLength(bytes);
    if (len > 0) {
      out.push_back(Utf8Value(bytes, len));
      bytes.remove_prefix(static_cast<size_t>(len));
    } else {
      // Only bytes from 0x80 up get here, since ASCII is valid on its own. The offset keeps them
      // apart from real characters and lets AppendUtf8() restore the exact byte, so decoding and
      // encoding again gives back the same bytes.
      out.push_back(kRawByteBase + static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF) {
    out.push_back(static_cast<char>(cp - kRawByteBase));
  } else {
    utf8::AppendCodePoint(out, cp);
  }
}

std::string EncodeUtf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) AppendUtf8(out, cp);
  return out;
}

// Steps exactly as DecodeUtf8() does, so an index into its result maps to the right byte. In "éa",
// 1 gives offset 2 and 2 gives 3; a larger count stops at the end of the bytes.
size_t ByteOffsetOfCodePoint(std::string_view bytes, size_t cps) {
  size_t off = 0;
  for (size_t n = 0; n < cps && off < bytes.size(); ++n) {
    const int len = Utf8SequenceLength(bytes.substr(off));
    off += len > 0 ? static_cast<size_t>(len) : 1;
  }
  return off;
}

// Equals DecodeUtf8(bytes).size() without building the string, so its stepping must stay the same
// as there.
size_t CodePointCount(std::string_view bytes) {
  size_t n = 0;
  for (size_t off = 0; off < bytes.size(); ++n) {
    const int len = Utf8SequenceLength(bytes.substr(off));
    off += len > 0 ? static_cast<size_t>(len) : 1;
  }
  return n;
}

}  // namespace vorn::console
