#include "raster/pcx_writer.h"

#include <array>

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

// State of the run being encoded.
std::uint8_t RunValue = 0;
std::uint8_t RunLength = 0;
std::uint8_t NextByte = 0;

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

void FlushRun() {
  if (RunLength > 1 || RunValue >= pcx::kCountFlag) WritePcxByte(static_cast<std::uint8_t>(pcx::kCountFlag + RunLength));
  WritePcxByte(RunValue);
  RunLength = 1;
  RunValue = NextByte;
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
  RunValue = RowBuffer[0];
  RunLength = 1;
  for (std::int16_t p = 2; p <= BytesPerRow; ++p) {
    NextByte = RowBuffer[static_cast<std::size_t>(p - 1)];
    if (NextByte == RunValue) {
      if (++RunLength == pcx::kMaxRun + 1) {
        RunLength = pcx::kMaxRun;
        FlushRun();
      }
    } else {
      FlushRun();
    }
  }
  FlushRun();
}

}  // namespace raster
