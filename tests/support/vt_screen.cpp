/*
 * Replays a program's terminal output onto a grid of cells, so that the text of a screen row can
 * be read back. Feed splits the bytes into characters, control codes and escape sequences, and
 * Put, LineFeed and Control apply them to the cells and cursor. Cursor positions count from 1,
 * cell indexes from 0. What isn't understood is counted, not drawn.
 */
#include "tests/support/vt_screen.h"

#include <cstdlib>

namespace testing_support {

VtScreen::VtScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(columns), " ")) {}

void VtScreen::LineFeed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  // On the bottom row the cursor stays and the text scrolls: the top row is dropped and a blank
  // one added, keeping the row count.
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(columns_), " ");
}

void VtScreen::Put(std::string character) {
  // Filling the last column only marks a wrap as due; the next character performs it. A full row
  // followed by CR LF thus advances one row, not two.
  if (pending_wrap_) {
    pending_wrap_ = false;
    column_ = 1;
    LineFeed();
  }
  cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = std::move(character);
  if (column_ == columns_)
    pending_wrap_ = true;
  else
    ++column_;
}

void VtScreen::Control(char final_byte, std::string_view parameters) {
  std::vector<int> numbers;
  std::string current;
  std::string list(parameters);
  // The added semicolon closes the last number: "5;10" gives 5 and 10, and an empty list gives one
  // 0, so numbers[0] always exists.
  list.push_back(';');
  for (char c : list) {
    if (c == ';') {
      numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current += c;
    }
  }
  pending_wrap_ = false;
  if (final_byte == 'H') {
    int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
    int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    row_ = std::min(row, rows_);
    column_ = std::min(column, columns_);
  } else if (final_byte == 'J' && numbers[0] == 2) {
    for (auto& r : cells_)
      for (auto& cell : r) cell = " ";
  } else {
    ++unknown_;
  }
}

void VtScreen::Feed(std::string_view input) {
  std::string bytes = partial_;
  bytes.append(input);
  partial_.clear();
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 >= bytes.size()) break;
      if (bytes[i + 1] != '[') {
        ++unknown_;
        i += 2;
        continue;
      }
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      // A sequence cut off by the end of the input waits in partial_ for the next call.
      if (j >= bytes.size()) break;
      Control(bytes[j], std::string_view(bytes).substr(i + 2, j - i - 2));
      i = j + 1;
    } else if (c == '\r') {
      column_ = 1;
      pending_wrap_ = false;
      ++i;
    } else if (c == '\n') {
      pending_wrap_ = false;
      LineFeed();
      ++i;
    } else if (c == 7) {
      ++bells_;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++unknown_;
      ++i;
    } else {
      // The UTF-8 lead byte gives the length, so a three-byte character starting with 0xE2 fills
      // one cell.
      std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (i + length > bytes.size()) break;
      Put(bytes.substr(i, length));
      i += length;
    }
  }
  partial_ = bytes.substr(i);
}

std::string VtScreen::Row(int row) const {
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  // One past the last non-blank cell: trailing spaces are dropped, inner ones kept.
  std::size_t last = 0;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i] != " ") last = i + 1;
  std::string text;
  for (std::size_t i = 0; i < last; ++i) text += cells[i];
  return text;
}

}  // namespace testing_support
