#include "raster/pcx_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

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

void WriteBytes(int count, std::uint8_t byte) {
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

// How many bytes from position p (counting from 0) equal the one there,
// at most `limit`: eight compared at a time.
std::size_t RunLengthAt(std::size_t p, std::size_t limit) {
  const std::uint8_t* row = RowBuffer.data() + p;
  const std::uint64_t pattern = 0x0101010101010101u * row[0];
  std::size_t n = 1;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, row + n, sizeof eight);
    if (std::uint64_t differ = eight ^ pattern; differ != 0)
      return n + static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                                      : std::countl_zero(differ)) /
                     8;  // the first byte that differs, in memory order
  }
  while (n < limit && row[n] == row[0]) ++n;
  return n;
}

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
  WriteBytes(pcx::kBlackEntryBytes, 0);
  WriteBytes(pcx::kWhiteEntryBytes, 255);
  WritePcxByte(0);  // reserved
  WritePcxByte(pcx::kPlanes);
  WritePcxWord(BytesPerRow);  // bytes per line, odd or even
  WriteBytes(pcx::kFillerBytes, 0);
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
  for (std::size_t p = 0; p < bytes;) {
    std::uint8_t RunValue = RowBuffer[p];
    std::size_t RunLength = RunLengthAt(p, std::min<std::size_t>(bytes - p, pcx::kMaxRun));
    out = FlushRun(out, RunValue, static_cast<unsigned>(RunLength));
    p += RunLength;
  }
  auto used = static_cast<std::size_t>(out - first);
  if (start != nullptr)
    shell::CommitOutput(used);
  else
    shell::WriteOutputBytes(staged.data(), used);
}

}  // namespace raster
