#include "plot/pen_table.h"

#include <string_view>

#include "plot/quillan_names.h"
#include "shell/failure.h"
#include "shell/fixed_string.h"
#include "shell/text_file.h"
#include "shell/translation_run.h"

namespace plot {

std::array<std::int16_t, kPenCount> PenWidth{};

namespace {

constexpr std::string_view kPenFileName = "QUILLAN.PEN";
constexpr std::string_view kRootPenFileName = "\\QUILLAN.PEN";

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kLastBlank = 32;  // codes 0 to 32 separate numbers
constexpr std::size_t kNumberLength = 32;  // characters of a number that count
constexpr std::int16_t kIllegalNumber = kPenFileError;

using shell::PeekText;
using shell::SkipText;

bool TextEnded() {
  std::uint8_t c = 0;
  return !PeekText(c);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An optional sign, then decimal digits or '$' and hexadecimal digits, as
// a 32-bit value; false when the text breaks that syntax or does not fit.
bool ParseNumber(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : IsDigit(text[i]) ? text[i] - '0' : -1;
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > (hex ? 0xFFFFFFFFu : 0x7FFFFFFFu)) return false;
  }
  // A hexadecimal number is a 32-bit two's complement pattern.
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

// Reads the next number of the text: blanks and line ends are passed
// over, and reaching the end of the text first yields 0.
std::int32_t ReadNumber() {
  std::uint8_t c = 0;
  while (PeekText(c) && c <= kLastBlank) SkipText();
  static shell::FixedString<kNumberLength> run;
  run.Clear();
  while (PeekText(c) && c > kLastBlank) {
    run.Append(std::string_view(reinterpret_cast<const char*>(&c), 1));  // past 32 characters: dropped
    SkipText();
  }
  if (shell::PendingIoError != 0 || run.Empty()) return 0;
  std::int32_t value = 0;
  if (!ParseNumber(run.View(), value)) shell::PendingIoError = kIllegalNumber;
  return value;
}

// Everything up to and including the next carriage return, and one line
// feed right after it.
void SkipLine() {
  std::uint8_t c = 0;
  while (PeekText(c)) {
    SkipText();
    if (c == kCarriageReturn) {
      if (PeekText(c) && c == kLineFeed) SkipText();
      return;
    }
  }
}

}  // namespace

void LoadPenTable() {
  PenWidth = kDefaultPenWidth;
  std::string_view name;
  if (shell::FileExists(kPenFileName, true))
    name = kPenFileName;
  else if (shell::FileExists(kRootPenFileName, true))
    name = kRootPenFileName;
  else
    return;
  shell::OpenTextFile(name);
  bool ended = false;
  for (std::size_t pen = 1; pen <= kPenCount; ++pen) {
    ended = ended || TextEnded();
    shell::CheckIo();
    if (ended) continue;
    std::int32_t value = ReadNumber();
    shell::CheckIo();
    if (value < INT16_MIN || value > INT16_MAX) shell::AbortRun(shell::kRangeError);
    PenWidth[pen - 1] = static_cast<std::int16_t>(value);
    SkipLine();
    shell::CheckIo();
  }
  shell::CloseTextFile();
}

}  // namespace plot
