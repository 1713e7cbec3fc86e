#include "plot/gem_writer.h"

#include <algorithm>
#include <array>

#include "plot/pen_table.h"
#include "shell/record_file.h"

namespace plot {

std::int16_t MaxX = 0;
std::int16_t MaxY = 0;

namespace {

namespace gem = formats::gem;
namespace op = gem::opcode;

// The header's page and extents: a plot of 0 to 11999 square units on a
// page of 1905 by 1905 tenths of a millimetre.
constexpr std::int16_t kTopY = 11999;
constexpr std::int16_t kPageSide = 1905;

// Header (words 0 to 13) and attribute preamble (words 14 to 44).
constexpr std::array<std::int16_t, 45> kPrologue{
    // identifier, header length, version, coordinates
    gem::kIdentifier, gem::kHeaderLength, gem::kVersion, gem::kRasterCoordinates,
    // extents: min X, min Y, max X, max Y (min Y and max X patched)
    0, 0, 0, kTopY,
    // page width and height
    kPageSide, kPageSide,
    // coordinate window: lower left X, Y, upper right X, Y (last two patched)
    0, kTopY, 0, 0,
    // opcode, vertices, integers, sub-opcode, integer values
    op::kWritingMode, 0, 1, 0, gem::writing_mode::kReplace,
    op::kLineEnds, 0, 2, 0, gem::line_end::kRounded, gem::line_end::kRounded,
    op::kFillPerimeter, 0, 1, 0, gem::kPerimeterOff,
    op::kFillInterior, 0, 1, 0, gem::interior::kSolid,
    op::kLineColor, 0, 1, 0, gem::color::kBlack,
    op::kLineType, 0, 1, 0, gem::line_type::kSolid,
};

// A line-width record's head: one vertex, no integers, sub-opcode 0.
constexpr std::array<std::int16_t, gem::kRecordHeadWords> kLineWidthHead{op::kLineWidth, 1, 0, 0};

// Header words that the extents patch rewrites.
constexpr std::int64_t kMinYWord = gem::header::kMinYWord;  // then max X
constexpr std::int64_t kWindowTopWord = gem::header::kWindowUpperRightXWord;  // then upper right Y

}  // namespace

void ResetExtents() {
  MaxX = 0;
  MaxY = 0;
}

void WriteMetafilePrologue() {
  for (std::int16_t word : kPrologue) shell::WriteOutputWord(word);
}

void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  RaiseExtents(MaxX, MaxY, x1, y1, x2, y2);
}

void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  // One test after the whole record: nothing between its words could stop
  // the run, so this is the same as a test after each word.
  std::array<std::uint8_t, kPolylineBytes> record;
  StorePolyline(record.data(), MappedPoint(x1, y1), MappedPoint(x2, y2));
  shell::WriteOutputBytes(record.data(), record.size());
}

// Out of line: rare beside the draw records, it should not weigh on them.
[[gnu::noinline]] void WriteLineWidth(std::uint8_t pen) {
  // The record is tested after its last word, so the range stop below
  // comes before any failure of these four writes is raised.
  shell::WriteOutputWordsUntested(kLineWidthHead);
  if (pen < 1 || pen > kPenCount) shell::AbortRun(shell::kRangeError);
  // The vertex: X is the width, Y is 0.
  shell::WriteOutputWordsUntested(std::array<std::int16_t, 2>{PenWidth[pen - 1], 0});
  shell::TestOutput();
}

void WriteEndOfFile() { shell::WriteOutputWord(gem::kEndOfFile); }

void PatchExtents() {
  std::int16_t a = MapY(MaxY);
  std::int16_t b = MaxX;
  // Tested after each position change and after each pair of words.
  shell::SeekOutputRecord(kMinYWord);
  shell::WriteOutputWords(std::array<std::int16_t, 2>{a, b});
  shell::SeekOutputRecord(kWindowTopWord);
  shell::WriteOutputWords(std::array<std::int16_t, 2>{b, a});
}

}  // namespace plot
