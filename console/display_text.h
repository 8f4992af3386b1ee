// Text as the line editor shows it on a terminal, and text made safe for a
// terminal. What a file holds must never steer the terminal: control
// characters are written as visible escapes (\x1b, \u009b), so that what is
// drawn takes exactly the columns the editor counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::console {

// Whether a cluster starting with cp is shown as an escape: C0 and C1
// controls, DEL, bytes that were not valid UTF-8, format characters that
// stand alone (bidirectional overrides, zero-width spaces) and marks with
// nothing to combine with.
bool ShownEscaped(std::u32string_view cluster);

// Appends one grapheme cluster as shown; returns the columns it takes.
int AppendShownCluster(std::string& out, std::u32string_view cluster);
int ShownClusterWidth(std::u32string_view cluster);

// Columns the whole text takes, cluster by cluster.
size_t ShownWidth(std::u32string_view text);

// Appends the longest run of whole clusters from the start of text that
// fits in max_cols columns; returns the columns used.
size_t AppendShownPrefix(std::string& out, std::u32string_view text, size_t max_cols);

// Bytes for a terminal: C0 controls (line feed and tab kept when
// keep_line_breaks), DEL and C1 controls become \xNN / \u00NN escapes, and
// so does each byte that is not part of a valid UTF-8 sequence (\xfe): a
// terminal would otherwise take it as the start of something else. Valid
// UTF-8 stays as it is.
std::string TerminalSafe(std::string_view bytes, bool keep_line_breaks);
// Whether TerminalSafe would change anything: a quick test that spares the
// copy for ordinary text.
bool HasControlCharacters(std::string_view bytes, bool keep_line_breaks);

// TerminalSafe for a text that arrives in pieces: the pieces' results join
// to TerminalSafe of the whole text. A UTF-8 sequence (a C1 control too) may
// be split between pieces, so a piece's unfinished last sequence waits for
// the next piece.
class TerminalSafePieces {
 public:
  explicit TerminalSafePieces(bool keep_line_breaks) : keep_line_breaks_(keep_line_breaks) {}
  std::string Take(std::string_view piece);
  // After the last piece: what is still held, an unfinished sequence escaped.
  std::string Finish();

 private:
  bool keep_line_breaks_;
  std::string held_;
};

}  // namespace vorn::console
