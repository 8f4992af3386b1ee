// Keys as the editor sees them, decoded from the bytes a terminal sends, and
// the UTF-8 codec the editor keeps its line in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/ansi.h"

namespace vorn::console {

enum class KeyCode {
  kUnknown,  // a recognised but unbound sequence, swallowed whole
  kText,     // one typed character; Key::text holds its bytes
  kEnter,
  kTab,
  kShiftTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kDelete,
  kBackspace,
  kCtrlA,
  kCtrlB,
  kCtrlC,
  kCtrlD,
  kCtrlE,
  kCtrlF,
  kCtrlG,
  kCtrlK,
  kCtrlL,
  kCtrlN,
  kCtrlP,
  kCtrlR,
  kCtrlU,
  kCtrlW,
  kCtrlY,
  kAltB,
  kAltD,
  kAltF,
  kAltBackspace,
  kCtrlLeft,
  kCtrlRight,
  kPageUp,
  kPageDown,
  kEscape,
  kPasteStart,  // bracketed paste begins; the pasted bytes follow raw
  kPasteEnd,
};

struct Key {
  KeyCode code = KeyCode::kUnknown;
  std::string text;  // kText only
};

// A short name for the key ("tab", "ctrl-w", ...), or the typed text itself.
std::string KeyName(const Key& key);

struct Decoded {
  Key key;
  size_t consumed = 0;  // 0: the bytes are the start of a longer sequence
};

// Decodes the first key in `in` (which must not be empty). When `final` is
// false, an incomplete sequence yields consumed == 0 so the caller can wait
// for more bytes; when true (nothing more came in time), a lone ESC is the
// Escape key and a truncated UTF-8 sequence is a single raw byte.
Decoded DecodeKey(std::string_view in, bool final);

// The bracketed-paste end marker, which the editor looks for in raw input.
inline constexpr std::string_view kPasteEndMarker = ansi::kPasteEnd;

// UTF-8 <-> code points. Bytes that do not form a valid sequence are kept as
// one code point each, in the range kRawByteBase + byte (lone surrogates,
// which valid UTF-8 never carries), and are encoded back as the same byte:
// key names are bytes without any character-set check and must round-trip.
inline constexpr char32_t kRawByteBase = 0xDC00;
std::u32string DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::u32string_view cps);
void AppendUtf8(std::string& out, char32_t cp);
// The number of code points DecodeUtf8 would give.
size_t CodePointCount(std::string_view bytes);
// The byte offset of code point number `cps` (clamped to the end).
size_t ByteOffsetOfCodePoint(std::string_view bytes, size_t cps);

}  // namespace vorn::console
