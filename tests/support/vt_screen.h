// A small terminal emulator for checking what a program showed: an
// xterm-like screen of any width with delayed wrap at the last column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class VtScreen {
 public:
  explicit VtScreen(int columns, int rows = 25);

  void Feed(std::string_view bytes);

  // Row `row` (from 1) as UTF-8 text, trailing blanks cut.
  std::string Row(int row) const;
  int bells() const { return bells_; }
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  // Escape sequences other than those the screen understands.
  int unknown_sequences() const { return unknown_; }

 private:
  void Put(std::string character);
  void LineFeed();
  void Control(char final_byte, std::string_view parameters);

  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  int column_ = 1, row_ = 1;
  bool pending_wrap_ = false;
  int bells_ = 0;
  int unknown_ = 0;
  std::string partial_;  // an escape sequence or character cut by a read
};

}  // namespace testing_support
