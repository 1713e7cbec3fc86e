// Any pen width file through quillan, in-process, with a plot that uses
// all 16 pens: the run ends with 0, 106 or 201, and each width written is
// the one that a plain reading of the text gives, or the default.
#include <array>
#include <optional>

#include "plot/plot_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Bytes;
using fuzz::Require;

constexpr std::array<int, 16> kDefaults{1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1};

// A number by the file's syntax: a sign, then digits or '$' and hex digits.
// 106 for a broken one, 201 for one outside 16 bits.
std::optional<int> Parse(const std::string& token, int& status) {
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

// The widths of pens 1 to 16, reading the text line by line.
std::array<int, 16> Widths(const Bytes& file, int& status) {
  std::array<int, 16> widths = kDefaults;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes pen_file(data, data + size);
  Bytes plot;
  for (std::uint8_t pen = 1; pen <= 16; ++pen) plot.insert(plot.end(), {5, pen});
  plot.push_back(0);
  fault_host::Files.clear();
  fault_host::Files["DRAW.PLT"] = plot;
  fault_host::Files["QUILLAN.PEN"] = pen_file;
  fault_host::Ended ended = fault_host::Run(plot::QuillanProfile, "draw");
  int status = 0;
  std::array<int, 16> widths = Widths(pen_file, status);
  Require(ended.status == status, "exit status " + std::to_string(ended.status));
  Require(fault_host::Row(ended, 6) == fuzz::ErrorRow(ended.status), "row 6 for the status");
  if (status != 0) {
    Require(fault_host::Files.count("DRAW.GEM") == 0, "no metafile after a bad pen width file");
    return 0;
  }
  const Bytes& gem = fault_host::Files["DRAW.GEM"];
  Require(gem.size() == 90 + 16 * 12 + 2, "sixteen line-width records");
  for (std::size_t pen = 0; pen < 16; ++pen)
    Require(fuzz::Word(gem, 90 + pen * 12 + 8) == widths[pen], "width of pen " + std::to_string(pen + 1));
  return 0;
}
