// The terminal's escape sequences, written down once: everything the
// console layer and the shell send to a terminal is built from these.
#pragma once

#include <string>
#include <string_view>

namespace vorn::console::ansi {

// Control Sequence Introducer: ESC [.
inline constexpr std::string_view kCsi = "\x1b[";

// Graphic rendition.
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kReverse = "\x1b[7m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kWhiteOnCyan = "\x1b[97;46m";
inline constexpr std::string_view kBlackOnWhite = "\x1b[30;47m";
inline constexpr std::string_view kWhiteOnBlue = "\x1b[97;44m";
inline constexpr std::string_view kBlueCell = "\x1b[44m \x1b[0m";   // one blue space
inline constexpr std::string_view kWhiteCell = "\x1b[47m \x1b[0m";  // one white space

// Erasing and moving.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";  // home, then erase all
inline constexpr std::string_view kClearBelow = "\x1b[J";          // to the end of the screen
inline constexpr std::string_view kClearLineRight = "\x1b[K";      // to the end of the line

// Bracketed paste: while on, the terminal marks pasted text so that the
// editor can tell it from typed keys.
inline constexpr std::string_view kPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// CSI n final (cursor movement: 'A' up, 'B' down, 'C' right, 'D' left,
// 'G' to column n); nothing for n = 0.
inline void AppendCsi(std::string& out, size_t n, char final_byte) {
  if (n == 0) return;
  out.append(kCsi);
  out.append(std::to_string(n));
  out.push_back(final_byte);
}

}  // namespace vorn::console::ansi
