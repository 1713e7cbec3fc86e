#include "plot/gem_writer.h"

#include <algorithm>
#include <array>

#include "plot/pen_table.h"
#include "shell/record_file.h"

namespace plot {

std::int16_t MaxX = 0;
std::int16_t MaxY = 0;

namespace {

constexpr std::int16_t kHeaderLength = 14;
constexpr std::int16_t kEndOfFileWord = -1;

// Header (words 0 to 13) and attribute preamble (words 14 to 44).
constexpr std::array<std::int16_t, 45> kPrologue{
    // identifier, header length, version, raster coordinates
    -1, kHeaderLength, 101, 2,
    // extents: min X, min Y, max X, max Y (min Y and max X patched)
    0, 0, 0, 11999,
    // page width and height, tenths of a millimetre
    1905, 1905,
    // coordinate window: lower left X, Y, upper right X, Y (last two patched)
    0, 11999, 0, 0,
    // opcode, vertices, integers, sub-opcode, integer values
    32, 0, 1, 0, 1,      // writing mode: replace
    108, 0, 2, 0, 2, 2,  // line ends: rounded, rounded
    104, 0, 1, 0, 0,     // fill perimeter: off
    23, 0, 1, 0, 1,      // fill interior: solid
    17, 0, 1, 0, 1,      // line colour: black
    15, 0, 1, 0, 1,      // line type: solid
};

constexpr std::int16_t kLineWidthOpcode = 16;
constexpr std::int16_t kLineWidthVertices = 1;

// Header words that the extents patch rewrites.
constexpr int kMinYWord = 5;      // then max X
constexpr int kWindowTopWord = 12;  // upper right X, then Y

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
  shell::WriteOutputWords(PolylineRecord(x1, y1, x2, y2));
}

// Out of line: rare beside the draw records, it should not weigh on them.
[[gnu::noinline]] void WriteLineWidth(std::uint8_t pen) {
  // The record is tested after its last word, so the range stop below
  // comes before any failure of these four writes is raised.
  shell::WriteOutputWordsUntested(std::array<std::int16_t, 4>{kLineWidthOpcode, kLineWidthVertices, kNoIntegers, kSubOpcode});
  if (pen < 1 || pen > kPenCount) shell::AbortRun(shell::kRangeError);
  // The vertex: X is the width, Y is 0.
  shell::WriteOutputWordsUntested(std::array<std::int16_t, 2>{PenWidth[pen - 1], 0});
  shell::TestOutput();
}

void WriteEndOfFile() { shell::WriteOutputWord(kEndOfFileWord); }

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
