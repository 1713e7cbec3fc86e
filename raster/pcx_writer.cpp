#include "raster/pcx_writer.h"

#include <array>
#include <cstddef>

#include "formats/pcx.h"
#include "raster/print_reader.h"
#include "raster/run_encoder.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace raster {

namespace {

namespace pcx = formats::pcx;

// What this writer puts in the header: one plane of one bit a pixel, the
// palette's entry 0 black and the other fifteen white, zeros from the
// palette information on.
constexpr std::uint8_t kBitsPerPixel = 1;
constexpr std::uint8_t kPlanes = 1;
constexpr int kBlackEntryBytes = pcx::kPaletteEntryBytes;
constexpr int kWhiteEntryBytes = pcx::kHeaderPaletteBytes - pcx::kPaletteEntryBytes;
constexpr int kZeroTailBytes = pcx::kHeaderSize - pcx::header::kPaletteInfo;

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

}  // namespace

void WritePcxHeader() {
  WritePcxByte(pcx::kManufacturer);
  WritePcxByte(pcx::kVersionWithPalette);
  WritePcxByte(pcx::kRunLengthEncoding);
  WritePcxByte(kBitsPerPixel);
  WritePcxWord(0);  // xmin
  WritePcxWord(0);  // ymin
  // 16-bit arithmetic that wraps: a geometry too large comes out negative.
  auto width = static_cast<std::int16_t>(BytesPerRow * 8);
  WritePcxWord(static_cast<std::int16_t>(width - 1));  // xmax
  WritePcxWord(MaxRow);                                // ymax
  WritePcxWord(width);                                 // horizontal resolution: the width
  WritePcxWord(static_cast<std::int16_t>(MaxRow + 1));  // vertical resolution: the height
  WriteRepeatedByte(kBlackEntryBytes, 0);
  WriteRepeatedByte(kWhiteEntryBytes, 255);
  WritePcxByte(0);  // reserved
  WritePcxByte(kPlanes);
  WritePcxWord(BytesPerRow);  // bytes per line, odd or even
  WriteRepeatedByte(kZeroTailBytes, 0);
}

void EncodeRow() {
  // The items go straight into the output buffer when it has room for the
  // longest a row can give, else through a buffer of the row's own; either
  // way they are one write, tested after the row, as nothing in between
  // could stop the run.
  static std::array<std::uint8_t, kMaxRowItemBytes + kEncodeSlack> staged;
  const auto bytes = static_cast<std::size_t>(BytesPerRow);
  std::uint8_t* const start = shell::OutputRoom(2 * bytes + kEncodeSlack);
  std::uint8_t* out = start != nullptr ? start : staged.data();
  std::uint8_t* const first = out;
  // A run that reaches 64 equal bytes is cut after 63: the 64th starts
  // the next run.
  static const auto encode = HasAvx2() ? EncodeRunsAvx2 : HasSsse3() ? EncodeRunsSsse3 : EncodeRunsSse2;
  out = encode(RowBuffer.data(), bytes, out);
  auto used = static_cast<std::size_t>(out - first);
  if (start != nullptr)
    shell::CommitOutput(used);
  else
    shell::WriteOutputBytes(staged.data(), used);
}

}  // namespace raster
