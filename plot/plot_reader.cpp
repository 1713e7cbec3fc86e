#include "plot/plot_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plot/gem_writer.h"
#include "plot/pen_table.h"
#include "plot/quillan_names.h"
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

// A point's two words as one pair: X in the low half.
constexpr std::int16_t PointX(std::uint32_t words) { return static_cast<std::int16_t>(words & 0xFFFF); }
constexpr std::int16_t PointY(std::uint32_t words) { return static_cast<std::int16_t>(words >> 16); }
constexpr std::uint32_t PointWords(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

// The point of a move or draw record: its two words, X then Y, each low
// byte first, read as one block. A file that ends inside either stops the
// run with 100 all the same, and nothing sees the X of a point whose Y was
// cut.
[[gnu::always_inline]] inline void ReadPlotPoint(std::int16_t& x, std::int16_t& y) {
  std::uint32_t words = shell::ReadInputWordPair();
  x = PointX(words);
  y = PointY(words);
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
// a held termination signal is asked for, as the run asks after a step;
// at most kBurstRecords keep the bounds' arithmetic small.
constexpr std::size_t kBurstRecords = 4096;
constexpr std::size_t kPointRecordBytes = 5;

int PlotBurst(std::int64_t progress_at) {
  std::size_t buffered = 0, room = 0;
  const std::uint8_t* const first = shell::BufferedInput(buffered);
  std::uint8_t* const out_first = shell::OutputRoomLeft(room);
  // Records must end before this position.
  const std::int64_t limit = std::min(progress_at, shell::InputEndTestAt()) - shell::InputPosition();
  if (limit <= 0) return 0;
  // The records that fit every bound: whole in the buffer, ending before
  // the limit, with room for a polyline each.
  std::size_t records = std::min({buffered, static_cast<std::size_t>(std::min<std::int64_t>(limit - 1, INT32_MAX))}) /
                        kPointRecordBytes;
  records = std::min({records, room / kPolylineBytes, kBurstRecords});
  // The same point as the second half of a polyline record holds it: X,
  // then the mapped Y (MapY worked in the high half, where it wraps in 16
  // bits as MapY does).
  auto mapped = [](std::uint32_t words) {
    return ((static_cast<std::uint32_t>(kYOrigin) << 16) - (words & 0xFFFF0000u)) | (words & 0xFFFFu);
  };
  std::uint32_t cur = PointWords(CurX, CurY), prev = PointWords(PrevX, PrevY);
#if defined(__SSE2__)
  // Both extents in one register, raised by a point in one step.
  __m128i maxes = _mm_cvtsi32_si128(static_cast<int>(PointWords(MaxX, MaxY)));
  auto raise = [&](std::uint32_t words) { maxes = _mm_max_epi16(maxes, _mm_cvtsi32_si128(static_cast<int>(words))); };
#else
  std::int16_t max_x = MaxX, max_y = MaxY;
  auto raise = [&](std::uint32_t words) {
    max_x = std::max(max_x, PointX(words));
    max_y = std::max(max_y, PointY(words));
  };
#endif
  const std::uint8_t* in = first;
  std::uint8_t* out = out_first;
  const std::uint8_t* const end = first + records * kPointRecordBytes;
  int held = 0;
  while (in != end && held == 0) {
    if (in[0] == opcode::kMove) {
      cur = shell::WordPairAt(in + 1);
      in += kPointRecordBytes;
      held = shell::TerminationHeld();
      continue;
    }
    if (in[0] != opcode::kDraw) break;
    // A run of draws. The extents take both ends of each line; the start
    // of each but the first is the end of the one before, already taken.
    raise(cur);
    std::uint32_t cur_mapped = mapped(cur);
    do {
      const std::uint32_t words = shell::WordPairAt(in + 1);
      in += kPointRecordBytes;
      raise(words);
      const std::uint32_t end_mapped = mapped(words);
      StorePolyline(out, cur_mapped, end_mapped);
      out += kPolylineBytes;
      cur_mapped = end_mapped;
      prev = cur;
      cur = words;
      held = shell::TerminationHeld();
    } while (held == 0 && in != end && in[0] == opcode::kDraw);
  }
#if defined(__SSE2__)
  const auto max_words = static_cast<std::uint32_t>(_mm_cvtsi128_si32(maxes));
  const std::int16_t max_x = PointX(max_words), max_y = PointY(max_words);
#endif
  CurX = PointX(cur), CurY = PointY(cur), PrevX = PointX(prev), PrevY = PointY(prev), MaxX = max_x, MaxY = max_y;
  shell::TakeBufferedInput(static_cast<std::size_t>(in - first));
  shell::CommitOutput(static_cast<std::size_t>(out - out_first));
  return held;
}

}  // namespace

void ResetPlotReader() { CurX = CurY = PrevX = PrevY = 0; }

const shell::TranslatorProfile QuillanProfile{
    .Banner = "Quillan V1.1: .PLT to .GEM File Translator",
    .InputExt = kQuillanNames.InputExt,
    .OutputExt = kQuillanNames.OutputExt,
    .NoArgumentText = "Error: No .PLT File Specified\a",
    .OutputRecordSize = 2,
    .CompletionText = "Translation is Complete                    ",
    .ProgramName = kQuillanNames.ProgramName,
    .Version = "1.1",
    .Description = "Turns the plot file NAME.PLT into the GEM metafile NAME.GEM: one polyline\n"
                   "record for each draw record of the plot, one line-width record for each\n"
                   "pen record. The widths of pens 1 to 16 come from QUILLAN.PEN, looked for\n"
                   "in the current folder and then in the root folder, if there is one: one\n"
                   "number a line (decimal, or $ and hexadecimal; lines end with a carriage\n"
                   "return); pens it does not give keep the widths 1, 5, 8, 11, 15, 30, 45,\n"
                   "60, 90, 120, 150, 1, 1, 1, 1, 1.\n",
    .OwnOutcomes = kQuillanNames.OwnOutcomes,
    .BeforeOpen = PrepareMetafile,
    .AfterOpen = WriteMetafilePrologue,
    .Step = PlotStep,
    .Burst = PlotBurst,
    .BeforeInputClose = WriteEndOfFile,
    .AfterInputClose = PatchExtents,
    // A buffer of draw records takes about eight times as long to translate
    // as to read: read beside it, the reads cost the run nothing.
    .ReadAhead = platform::ReadAhead::Yes,
};

}  // namespace plot
