#include "plot/gem_writer.h"

#include "plot/pen_table.h"
#include "shell/failure.h"
#include "shell/record_file.h"
#include "shell/translation_run.h"

namespace plot {

std::int16_t MaxX = 0;
std::int16_t MaxY = 0;

namespace {

void Put(std::int16_t word) { shell::WriteRecordWord(shell::OutputFile, word); }

void PutChecked(std::int16_t word) {
  Put(word);
  shell::CheckIo();
}

}  // namespace

void ResetExtents() {
  MaxX = 0;
  MaxY = 0;
}

void WriteMetafilePrologue() {
  for (std::int16_t word : kPrologue) PutChecked(word);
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
  shell::WriteRecordWords(shell::OutputFile,
                          std::array<std::int16_t, 8>{kPolylineOpcode, kPolylineVertices, kNoIntegers, kSubOpcode, x1,
                                                              MapY(y1), x2, MapY(y2)});
  shell::CheckIo();
}

void WriteLineWidth(std::uint8_t pen) {
  // The record is tested after its last word, so the range stop below
  // comes before any failure of these four writes is raised.
  std::int64_t record_start = platform::Position(shell::OutputFile);
  Put(kLineWidthOpcode);
  Put(kLineWidthVertices);
  Put(kNoIntegers);
  Put(kSubOpcode);
  if (pen < 1 || pen > kPenCount) shell::AbortRunBeforeCheck(shell::kRangeError, record_start);
  Put(PenWidth[pen - 1]);  // the vertex: X is the width, Y is 0
  Put(0);
  shell::CheckIo();
}

void WriteEndOfFile() { PutChecked(kEndOfFileWord); }

void PatchExtents() {
  std::int16_t a = MapY(MaxY);
  std::int16_t b = MaxX;
  shell::SeekOutputRecord(kMinYWord);
  shell::CheckIo();
  Put(a);
  Put(b);
  shell::CheckIo();
  shell::SeekOutputRecord(kWindowTopWord);
  shell::CheckIo();
  Put(b);
  Put(a);
  shell::CheckIo();
}

}  // namespace plot
