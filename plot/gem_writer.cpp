#include "plot/gem_writer.h"

#include "plot/pen_table.h"
#include "shell/record_file.h"

namespace plot {

std::int16_t MaxX = 0;
std::int16_t MaxY = 0;

void ResetExtents() {
  MaxX = 0;
  MaxY = 0;
}

void WriteMetafilePrologue() {
  for (std::int16_t word : kPrologue) shell::WriteOutputWord(word);
}

void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  if (x1 > MaxX) MaxX = x1;
  if (x2 > MaxX) MaxX = x2;
  if (y1 > MaxY) MaxY = y1;
  if (y2 > MaxY) MaxY = y2;
}

void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  // One test after the whole record: nothing between its words could stop
  // the run, so this is the same as a test after each word.
  shell::WriteOutputWords(std::array<std::int16_t, 8>{kPolylineOpcode, kPolylineVertices, kNoIntegers, kSubOpcode,
                                                      x1, MapY(y1), x2, MapY(y2)});
}

void WriteLineWidth(std::uint8_t pen) {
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
