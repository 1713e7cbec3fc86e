#include "plot/plot_burst.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/plot.h"
#include "plot/gem_writer.h"
#include "plot/plot_reader.h"
#include "shell/record_file.h"

namespace plot {

namespace {

namespace opcode = formats::plot::opcode;

}  // namespace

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
constexpr std::size_t kPointRecordBytes = formats::plot::kPointRecordBytes;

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

}  // namespace plot
