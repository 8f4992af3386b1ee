// A small model of a terminal screen for tests: feed it the bytes a program
// writes and read back the rows, the cursor and the attributes of a cell.
// It knows what the line editor and the shell emit: printable UTF-8 with
// auto-wrap (including the pending wrap at the last column), CR, LF, BS, TAB,
// and the CSI sequences A B C D G H f J K m; everything else is ignored.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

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
    for (const Cell& c : cells_[static_cast<size_t>(r)]) line.push_back(c.ch);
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
  struct Cell {
    char32_t ch = U' ';
    std::string sgr;
  };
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
  }

  void Put(char32_t ch) {
    if (wrap_) {
      col_ = 0;
      LineFeed();
      wrap_ = false;
    }
    cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = Cell{ch, sgr_};
    if (col_ + 1 < cols_) {
      ++col_;
    } else {
      wrap_ = true;
    }
  }

  void EraseCells(int r, int from, int to) {
    for (int c = from; c < to; ++c) cells_[static_cast<size_t>(r)][static_cast<size_t>(c)] = Cell{};
  }

  void Csi(std::string_view params, char final_byte) {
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
      case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
      case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); break;
      case 'C': col_ = std::min(cols_ - 1, col_ + arg(0, 1)); break;
      case 'D': col_ = std::max(0, col_ - arg(0, 1)); break;
      case 'G': col_ = std::min(cols_ - 1, arg(0, 1) - 1); break;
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
      default: break;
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
  std::string sgr_;
  std::string pending_;
  std::vector<std::vector<Cell>> cells_;
};

}  // namespace vorn::testing
