// A small model of a terminal screen for tests: feed it the bytes a program
// writes and read back the rows, the cursor and the attributes of a cell.
// It knows what the line editor and the shell emit: printable UTF-8 with
// auto-wrap (including the pending wrap at the last column), CR, LF, BS, TAB,
// and the CSI sequences A B C D G H f J K m; everything else is ignored.
//
// Like a terminal that knows grapheme clusters, it puts each user-perceived
// character in one cell, or in two for a wide one (a wide character that
// does not fit at the end of a row goes to the next). Widths and cluster
// boundaries come from utf8proc, a source of its own, so that the editor's
// tables are checked against it rather than against themselves; the cross
// build, which has no utf8proc, uses the editor's tables.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

#if __has_include(<utf8proc.h>)
#include <utf8proc.h>
#define VORN_VT_SCREEN_UTF8PROC 1
#else
#include "console/unicode_text.h"
#endif

namespace vorn::testing {

class VtScreen {
 public:
  VtScreen(int rows, int cols) : rows_(rows), cols_(cols) { Clear(); }

  void Feed(std::string_view bytes) {
    pending_.append(bytes);
    size_t i = 0;
    while (i < pending_.size()) {
      const size_t used = Step(std::string_view(pending_).substr(i));
      if (used == 0) break;  // incomplete sequence: wait for more bytes
      i += used;
    }
    pending_.erase(0, i);
  }

  // The row's text with trailing blanks removed.
  std::string Row(int r) const {
    std::u32string line;
    for (const Cell& c : cells_[static_cast<size_t>(r)]) line += c.ch;
    while (!line.empty() && line.back() == U' ') line.pop_back();
    return console::EncodeUtf8(line);
  }
  // Every row, each ended by "\n", trailing empty rows dropped.
  std::string Text() const {
    int last = rows_ - 1;
    while (last >= 0 && Row(last).empty()) --last;
    std::string out;
    for (int r = 0; r <= last; ++r) out += Row(r) + "\n";
    return out;
  }
  // The first row containing `text`, or -1.
  int FindRow(std::string_view text) const {
    for (int r = 0; r < rows_; ++r) {
      if (Row(r).find(text) != std::string::npos) return r;
    }
    return -1;
  }
  // The SGR parameters in force when the cell was written ("" for none).
  const std::string& Attr(int r, int c) const {
    return cells_[static_cast<size_t>(r)][static_cast<size_t>(c)].sgr;
  }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int scrolled() const { return scrolled_; }
  void Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    cells_.resize(static_cast<size_t>(rows), BlankRow());
    for (auto& r : cells_) r.resize(static_cast<size_t>(cols), Cell{});
    row_ = std::min(row_, rows - 1);
    col_ = std::min(col_, cols - 1);
    wrap_ = false;
  }

 private:
  // A cell holds a whole cluster; the right half of a wide one holds "".
  struct Cell {
    std::u32string ch = U" ";
    std::string sgr;
  };

  static int Width(char32_t cp) {
#ifdef VORN_VT_SCREEN_UTF8PROC
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
#else
    return console::CodePointWidth(cp);
#endif
  }
  static bool IsEmojiBase(char32_t cp) {
#ifdef VORN_VT_SCREEN_UTF8PROC
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
           UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
#else
    return console::GraphemeBreakOf(cp) == console::GraphemeBreak::kExtendedPictographic;
#endif
  }
  // Whether cp continues the cluster `prev` (which it follows).
  static bool Joins(const std::u32string& prev, char32_t cp) {
#ifdef VORN_VT_SCREEN_UTF8PROC
    utf8proc_int32_t state = 0;
    bool joins = true;
    for (size_t i = 0; i < prev.size(); ++i) {
      const auto next = static_cast<utf8proc_int32_t>(i + 1 < prev.size() ? prev[i + 1] : cp);
      joins =
          !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev[i]), next, &state);
    }
    return joins;
#else
    std::u32string both = prev;
    both.push_back(cp);
    return console::NextClusterEnd(both, 0) == both.size();
#endif
  }
  std::vector<Cell> BlankRow() const { return std::vector<Cell>(static_cast<size_t>(cols_)); }
  void Clear() { cells_.assign(static_cast<size_t>(rows_), BlankRow()); }

  void LineFeed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(BlankRow());
    ++scrolled_;
    if (last_row_ >= 0) --last_row_;
  }

  void Put(char32_t ch) {
    if (last_row_ >= 0 && Joins(LastCell().ch, ch)) {
      LastCell().ch.push_back(ch);
      // An emoji asked to show as emoji widens to two cells.
      if (ch == U'\uFE0F' && last_width_ == 1 && IsEmojiBase(LastCell().ch[0]) &&
          last_col_ + 1 < cols_ && !wrap_) {
        last_width_ = 2;
        At(last_row_, last_col_ + 1) = Cell{U"", sgr_};
        MoveRight(1);
      }
      return;
    }
    const int width = std::max(Width(ch), 1);
    if (wrap_ || (width == 2 && col_ + 1 >= cols_)) {
      col_ = 0;
      LineFeed();
      wrap_ = false;
    }
    At(row_, col_) = Cell{std::u32string(1, ch), sgr_};
    if (width == 2) At(row_, col_ + 1) = Cell{U"", sgr_};
    last_row_ = row_;
    last_col_ = col_;
    last_width_ = width;
    MoveRight(width);
  }
  Cell& At(int r, int c) { return cells_[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
  Cell& LastCell() { return At(last_row_, last_col_); }
  void MoveRight(int cells) {
    if (col_ + cells < cols_) {
      col_ += cells;
    } else {
      col_ = cols_ - 1;
      wrap_ = true;
    }
  }

  void EraseCells(int r, int from, int to) {
    for (int c = from; c < to; ++c) cells_[static_cast<size_t>(r)][static_cast<size_t>(c)] = Cell{};
  }

  void Csi(std::string_view params, char final_byte) {
    if (final_byte != 'm') last_row_ = -1;
    std::vector<int> p;
    int cur = -1;
    for (char ch : params) {
      if (ch >= '0' && ch <= '9') {
        cur = (cur < 0 ? 0 : cur) * 10 + (ch - '0');
      } else if (ch == ';') {
        p.push_back(cur);
        cur = -1;
      }
    }
    p.push_back(cur);
    auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) return;
    wrap_ = final_byte == 'm' ? wrap_ : false;
    switch (final_byte) {
      case 'A':
        row_ = std::max(0, row_ - arg(0, 1));
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + arg(0, 1));
        break;
      case 'C':
        col_ = std::min(cols_ - 1, col_ + arg(0, 1));
        break;
      case 'D':
        col_ = std::max(0, col_ - arg(0, 1));
        break;
      case 'G':
        col_ = std::min(cols_ - 1, arg(0, 1) - 1);
        break;
      case 'H':
      case 'f':
        row_ = std::min(rows_ - 1, arg(0, 1) - 1);
        col_ = std::min(cols_ - 1, arg(1, 1) - 1);
        break;
      case 'J': {
        const int mode = p[0] < 0 ? 0 : p[0];
        if (mode == 2 || mode == 3) {
          Clear();
        } else if (mode == 0) {
          EraseCells(row_, col_, cols_);
          for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, cols_);
        }
        break;
      }
      case 'K': {
        const int mode = p[0] < 0 ? 0 : p[0];
        if (mode == 0) EraseCells(row_, col_, cols_);
        if (mode == 2) EraseCells(row_, 0, cols_);
        break;
      }
      case 'm': {
        const std::string s(params);
        sgr_ = (s.empty() || s == "0") ? std::string() : s;
        break;
      }
      default:
        break;
    }
  }

  // Interprets one item at the start of `in`; returns the bytes used, or 0
  // when the item is not complete yet.
  size_t Step(std::string_view in) {
    const auto b = static_cast<unsigned char>(in[0]);
    if (b == 0x1b) {
      if (in.size() < 2) return 0;
      if (in[1] != '[') return 2;
      size_t i = 2;
      while (i < in.size() && static_cast<unsigned char>(in[i]) >= 0x20 &&
             static_cast<unsigned char>(in[i]) < 0x40) {
        ++i;
      }
      if (i >= in.size()) return 0;
      Csi(in.substr(2, i - 2), in[i]);
      return i + 1;
    }
    if (b < 0x20 || b == 0x7f) last_row_ = -1;
    if (b == '\r') {
      col_ = 0;
      wrap_ = false;
    } else if (b == '\n') {
      LineFeed();
      wrap_ = false;
    } else if (b == '\b') {
      if (col_ > 0) --col_;
      wrap_ = false;
    } else if (b == '\t') {
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
    } else if (b < 0x20 || b == 0x7f) {
      // other controls: nothing to draw
    } else {
      const console::Decoded d = console::DecodeKey(in, false);
      if (d.consumed == 0) return 0;
      const std::u32string cps = console::DecodeUtf8(in.substr(0, d.consumed));
      Put(cps.empty() ? U'?' : cps[0]);
      return d.consumed;
    }
    return 1;
  }

  int rows_;
  int cols_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_ = false;
  int scrolled_ = 0;
  int last_row_ = -1;  // the cell the last cluster began in; -1: none to join
  int last_col_ = 0;
  int last_width_ = 0;
  std::string sgr_;
  std::string pending_;
  std::vector<std::vector<Cell>> cells_;
};

}  // namespace vorn::testing
