// The pen width file read plainly, for the fuzz targets: its text ends at
// the first Ctrl-Z, each line (ended by a carriage return, and a line feed
// right after it) gives the next pen its number, a line of blanks gives 0.
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/gem_format.h"

namespace fuzz {

// A number by the file's syntax: a sign, then digits or '$' and hex digits.
// 106 for a broken one, 201 for one outside 16 bits.
inline std::optional<int> Parse(const std::string& token, int& status) {
  std::size_t i = 0;
  bool minus = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) minus = token[i++] == '-';
  int base = 10;
  if (i < token.size() && token[i] == '$') base = 16, ++i;
  if (i == token.size()) return status = 106, std::nullopt;
  unsigned long long magnitude = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    int digit = c >= '0' && c <= '9'                ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return status = 106, std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > (base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return status = 106, std::nullopt;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (minus) bits = ~bits + 1;
  auto value = static_cast<std::int32_t>(bits);
  if (value < -32768 || value > 32767) return status = 201, std::nullopt;
  return value;
}

// The widths of pens 1 to 16, reading the text line by line; `status`
// becomes 106 or 201 for a number that stops the run.
inline testing_support::PenWidths PenFileWidths(const Bytes& file, int& status) {
  testing_support::PenWidths widths = testing_support::kDefaultPenWidths;
  std::string text(file.begin(), file.end());
  text = text.substr(0, text.find('\x1a'));
  std::size_t at = 0;
  for (int& width : widths) {
    if (at >= text.size()) break;
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 32) ++end;
    if (end > at) {
      std::optional<int> value = Parse(text.substr(at, std::min<std::size_t>(end - at, 32)), status);
      if (!value) return widths;
      width = *value;
    } else {
      width = 0;  // only blanks were left
    }
    std::size_t cr = text.find('\r', end);
    at = cr == std::string::npos ? text.size() : cr + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return widths;
}

}  // namespace fuzz
