// Table printer: columns as wide as their widest text (counted in code
// points, an invalid UTF-8 byte counting as one) plus a padding of 2; every
// cell padded, the last too, so lines end in spaces.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::console {

class Table {
 public:
  using Formatter = std::function<std::string(std::string_view)>;

  explicit Table(std::vector<std::string> headers);
  void SetHeaderFormatter(Formatter f);       // gets the whole header line, line end included
  void SetFirstColumnFormatter(Formatter f);  // gets the padded first cell
  // Extra values are dropped, missing ones become empty.
  void AddRow(std::vector<std::string> values);
  size_t RowCount() const;
  // The whole table as text.
  std::string Render() const;
  // Render() written to standard output in one piece.
  void Print() const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  Formatter header_fmt_, first_fmt_;
};

// Code points in text; each byte outside a valid UTF-8 sequence counts one.
size_t WidthOf(std::string_view text);

}  // namespace vorn::console
