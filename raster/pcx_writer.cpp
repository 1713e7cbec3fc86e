#include "raster/pcx_writer.h"

#include <array>
#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/print_reader.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace raster {

namespace {

namespace pcx {
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kRunLengthEncoding = 1;
constexpr std::uint8_t kBitsPerPixel = 1;
constexpr std::uint8_t kPlanes = 1;
constexpr int kBlackEntryBytes = 3;   // palette entry 0
constexpr int kWhiteEntryBytes = 45;  // palette entries 1 to 15
constexpr int kFillerBytes = 60;
// A byte from here up is a count byte: 0xC0 + run length.
constexpr std::uint8_t kCountFlag = 0xC0;
constexpr std::uint8_t kMaxRun = 63;
}  // namespace pcx

// A row's items: at most two bytes for each of its bytes.
constexpr std::size_t kMaxRowItemBytes = 2 * kRowBufferSize;

void WritePcxByte(std::uint8_t byte) { shell::WriteOutputByte(byte); }

void WriteRepeatedByte(int count, std::uint8_t byte) {
  for (int i = 0; i < count; ++i) WritePcxByte(byte);
}

// A word from 0 to 32767, low byte first; a negative one stops the run.
void WritePcxWord(std::int16_t value) {
  int high = value / 256;
  int low = value % 256;
  if (high < 0 || high > 255 || low < 0 || low > 255) shell::AbortRun(shell::kRangeError);
  // Both bytes, then one test.
  std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)};
  shell::WriteOutputBytes(bytes.data(), bytes.size());
}

// Appends the pending run as an item at `out`: a count byte when the run
// is longer than one byte or its value could be read as a count, then the
// value.
inline std::uint8_t* FlushRun(std::uint8_t* out, std::uint8_t RunValue, unsigned RunLength) {
  if (RunLength > 1 || RunValue >= pcx::kCountFlag) *out++ = static_cast<std::uint8_t>(pcx::kCountFlag + RunLength);
  *out++ = RunValue;
  return out;
}

// Appends the items of a run of `length` bytes of `value`: pieces of 63
// and the rest.
inline std::uint8_t* FlushRuns(std::uint8_t* out, std::uint8_t value, std::size_t length) {
  for (; length > pcx::kMaxRun; length -= pcx::kMaxRun) out = FlushRun(out, value, pcx::kMaxRun);
  return FlushRun(out, value, static_cast<unsigned>(length));
}

// The items of the run-ends found in `ends` (bit i: a run ends before byte
// p + i), the pending run starting at `start`.
inline std::uint8_t* FlushEnds(const std::uint8_t* row, std::size_t p, std::uint64_t ends, std::size_t& start,
                               std::uint8_t* out) {
  for (; ends != 0; ends &= ends - 1) {
    std::size_t end = p + static_cast<std::size_t>(std::countr_zero(ends));
    out = FlushRuns(out, row[start], end - start);
    start = end;
  }
  return out;
}

// The rest of a row from byte p on, byte by byte, the pending run starting
// at `start`, and the last run.
std::uint8_t* EncodeRest(const std::uint8_t* row, std::size_t p, std::size_t bytes, std::size_t start,
                         std::uint8_t* out) {
  for (; p < bytes; ++p)
    if (row[p] != row[p - 1]) {
      out = FlushRuns(out, row[start], p - start);
      start = p;
    }
  return FlushRuns(out, row[start], bytes - start);
}

}  // namespace

std::uint8_t* EncodeRunsScalar(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  return EncodeRest(row, 1, bytes, 0, out);
}

// Run ends are found 64 bytes at a time, one bit a byte, so that the loop
// over them leaves (and mispredicts) once for each 64 bytes rather than for
// each 16; the rest as the scalar encoder does.
std::uint8_t* EncodeRunsSimd(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
#if defined(__SSE2__)
  std::size_t start = 0;
  std::size_t p = 1;
  auto ends16 = [&](std::size_t at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at - 1));
    return static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)) & 0xFFFF);
  };
  for (; p + 64 <= bytes; p += 64) {
    std::uint64_t ends = ends16(p) | ends16(p + 16) << 16 | ends16(p + 32) << 32 | ends16(p + 48) << 48;
    out = FlushEnds(row, p, ends, start, out);
  }
  for (; p + 16 <= bytes; p += 16) out = FlushEnds(row, p, ends16(p), start, out);
  return EncodeRest(row, p, bytes, start, out);
#else
  return EncodeRunsScalar(row, bytes, out);
#endif
}

namespace {

}  // namespace

void WritePcxHeader() {
  WritePcxByte(pcx::kManufacturer);
  WritePcxByte(pcx::kVersion);
  WritePcxByte(pcx::kRunLengthEncoding);
  WritePcxByte(pcx::kBitsPerPixel);
  WritePcxWord(0);  // xmin
  WritePcxWord(0);  // ymin
  // 16-bit arithmetic that wraps: a geometry too large comes out negative.
  auto width = static_cast<std::int16_t>(BytesPerRow * 8);
  WritePcxWord(static_cast<std::int16_t>(width - 1));  // xmax
  WritePcxWord(MaxRow);                                // ymax
  WritePcxWord(width);                                 // horizontal resolution: the width
  WritePcxWord(static_cast<std::int16_t>(MaxRow + 1));  // vertical resolution: the height
  WriteRepeatedByte(pcx::kBlackEntryBytes, 0);
  WriteRepeatedByte(pcx::kWhiteEntryBytes, 255);
  WritePcxByte(0);  // reserved
  WritePcxByte(pcx::kPlanes);
  WritePcxWord(BytesPerRow);  // bytes per line, odd or even
  WriteRepeatedByte(pcx::kFillerBytes, 0);
}

void EncodeRow() {
  // The items go straight into the output buffer when it has room for the
  // longest a row can give, else through a buffer of the row's own; either
  // way they are one write, tested after the row, as nothing in between
  // could stop the run.
  static std::array<std::uint8_t, kMaxRowItemBytes> staged;
  const auto bytes = static_cast<std::size_t>(BytesPerRow);
  std::uint8_t* const start = shell::OutputRoom(2 * bytes);
  std::uint8_t* out = start != nullptr ? start : staged.data();
  std::uint8_t* const first = out;
  // A run that reaches 64 equal bytes is cut after 63: the 64th starts
  // the next run.
  out = EncodeRunsSimd(RowBuffer.data(), bytes, out);
  auto used = static_cast<std::size_t>(out - first);
  if (start != nullptr)
    shell::CommitOutput(used);
  else
    shell::WriteOutputBytes(staged.data(), used);
}

}  // namespace raster
