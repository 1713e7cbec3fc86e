#include "plot/plot_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plot/gem_writer.h"
#include "plot/pen_table.h"
#include "shell/record_file.h"

namespace plot {

// The plot starts at the origin.
std::int16_t CurX = 0;
std::int16_t CurY = 0;
std::int16_t PrevX = 0;
std::int16_t PrevY = 0;

namespace {

namespace opcode {
// 0 and 2 are both end records.
constexpr std::uint8_t kEnd0 = 0;
constexpr std::uint8_t kSkipByte1 = 1;
constexpr std::uint8_t kEnd2 = 2;
constexpr std::uint8_t kMove = 3;
constexpr std::uint8_t kDraw = 4;
constexpr std::uint8_t kPen = 5;
constexpr std::uint8_t kSkipByte6 = 6;
constexpr std::uint8_t kSkipByte7 = 7;
constexpr std::uint8_t kNothing = 8;
// Opcodes from 9 up end the plot, as 0 and 2 do.
}  // namespace opcode

void PrepareMetafile() {
  ResetExtents();
  LoadPenTable();
}

// The point of a move or draw record: its two words, X then Y, each low
// byte first, read as one block. A file that ends inside either stops the run with 100 all the
// same, and nothing sees the X of a point whose Y was cut.
[[gnu::always_inline]] inline void ReadPlotPoint(std::int16_t& x, std::int16_t& y) {
  std::uint32_t words = shell::ReadInputWordPair();
  x = static_cast<std::int16_t>(words & 0xFFFF);
  y = static_cast<std::int16_t>(words >> 16);
}

// Reads and translates one record; sets Done when the plot ends.
void PlotStep() {
  std::uint8_t op = shell::ReadInputByte();
  // The only end-of-file test: the opcode was the file's last byte. The
  // record is still translated in full.
  if (shell::InputAtEnd()) shell::Done = true;
  switch (op) {
    case opcode::kSkipByte1:
    case opcode::kSkipByte6:
    case opcode::kSkipByte7:
      shell::ReadInputByte();
      break;
    case opcode::kMove:
      ReadPlotPoint(CurX, CurY);
      break;
    case opcode::kDraw:
      PrevX = CurX;
      PrevY = CurY;
      ReadPlotPoint(CurX, CurY);
      TrackExtents(PrevX, PrevY, CurX, CurY);
      WritePolyline(PrevX, PrevY, CurX, CurY);
      break;
    case opcode::kPen: {
      std::uint8_t pen = shell::ReadInputByte();
      WriteLineWidth(pen);
      break;
    }
    case opcode::kNothing:
      break;
    case opcode::kEnd0:
    case opcode::kEnd2:
    default:  // and 9 to 255
      shell::Done = true;
      break;
  }
}

// Move and draw records, translated exactly as PlotStep translates them,
// while nothing of the run can be seen: each record's five bytes are
// buffered, its polyline has room in the output buffer, the end test
// cannot fire after its opcode, and the position after it is short of the
// next percentage. The current point and the extents are held in locals
// meanwhile and stored back at the end; any other record, or one of
// these where the conditions fail, is left to PlotStep. After each record
// a held termination signal is asked for, as the run asks after a step.
constexpr int kBurstRecords = 64;
constexpr std::size_t kPointRecordBytes = 5;
constexpr std::size_t kPolylineBytes = 16;

int PlotBurst(std::int64_t progress_at) {
  std::size_t buffered = 0, room = 0;
  const std::uint8_t* const first = shell::BufferedInput(buffered);
  std::uint8_t* const out_first = shell::OutputRoomLeft(room);
  // Records must end before this position.
  const std::int64_t limit = std::min(progress_at, shell::InputEndTestAt()) - shell::InputPosition();
  std::size_t span = buffered;
  if (limit <= 0) return 0;
  if (static_cast<std::uint64_t>(limit) <= span) span = static_cast<std::size_t>(limit - 1);
  span = std::min(span, kBurstRecords * kPointRecordBytes);
  std::int16_t cur_x = CurX, cur_y = CurY, prev_x = PrevX, prev_y = PrevY, max_x = MaxX, max_y = MaxY;
  const std::uint8_t* in = first;
  std::uint8_t* out = out_first;
  std::uint8_t* const out_last = out_first + room;
  int held = 0;
  for (const std::uint8_t* const end = first + span; end - in >= static_cast<std::ptrdiff_t>(kPointRecordBytes);
       in += kPointRecordBytes) {
    const std::uint8_t op = in[0];
    if (op != opcode::kMove && op != opcode::kDraw) break;
    std::uint32_t words = shell::WordPairAt(in + 1);
    if (op == opcode::kDraw) {
      if (out_last - out < static_cast<std::ptrdiff_t>(kPolylineBytes)) break;
      prev_x = cur_x;
      prev_y = cur_y;
    }
    cur_x = static_cast<std::int16_t>(words & 0xFFFF);
    cur_y = static_cast<std::int16_t>(words >> 16);
    if (op == opcode::kDraw) {
      max_x = std::max(max_x, std::max(prev_x, cur_x));
      max_y = std::max(max_y, std::max(prev_y, cur_y));
      shell::StoreLittleEndian(out, PolylineRecord(prev_x, prev_y, cur_x, cur_y));
      out += kPolylineBytes;
    }
    if ((held = shell::TerminationHeld()) != 0) {
      in += kPointRecordBytes;
      break;
    }
  }
  CurX = cur_x, CurY = cur_y, PrevX = prev_x, PrevY = prev_y, MaxX = max_x, MaxY = max_y;
  shell::TakeBufferedInput(static_cast<std::size_t>(in - first));
  shell::CommitOutput(static_cast<std::size_t>(out - out_first));
  return held;
}

}  // namespace

void ResetPlotReader() { CurX = CurY = PrevX = PrevY = 0; }

const shell::TranslatorProfile QuillanProfile{
    .Banner = "Quillan V1.1: .PLT to .GEM File Translator",
    .InputExt = ".PLT",
    .OutputExt = ".GEM",
    .NoArgumentText = "Error: No .PLT File Specified\a",
    .OutputRecordSize = 2,
    .CompletionText = "Translation is Complete                    ",
    .ProgramName = "quillan",
    .Version = "1.1",
    .Description = "Turns the plot file NAME.PLT into the GEM metafile NAME.GEM: one polyline\n"
                   "record for each draw record of the plot, one line-width record for each\n"
                   "pen record. The widths of pens 1 to 16 come from QUILLAN.PEN, looked for\n"
                   "in the current folder and then in the root folder, if there is one: one\n"
                   "number a line (decimal, or $ and hexadecimal; lines end with a carriage\n"
                   "return); pens it does not give keep the widths 1, 5, 8, 11, 15, 30, 45,\n"
                   "60, 90, 120, 150, 1, 1, 1, 1, 1.\n",
    .StatusUsage = "  106  Illegal Characters in QUILLAN.PEN?\n",
    .BeforeOpen = PrepareMetafile,
    .AfterOpen = WriteMetafilePrologue,
    .Step = PlotStep,
    .Burst = PlotBurst,
    .BeforeInputClose = WriteEndOfFile,
    .AfterInputClose = PatchExtents,
};

}  // namespace plot
