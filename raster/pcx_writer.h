// The PCX image: a 128-byte header for one plane of one bit per pixel,
// then each row run-length encoded on its own.
#pragma once

#include <cstdint>

namespace raster {

namespace pcx {
inline constexpr std::uint8_t kManufacturer = 10;
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::uint8_t kRunLengthEncoding = 1;
inline constexpr std::uint8_t kBitsPerPixel = 1;
inline constexpr std::uint8_t kPlanes = 1;
inline constexpr int kBlackEntryBytes = 3;   // palette entry 0
inline constexpr int kWhiteEntryBytes = 45;  // palette entries 1 to 15
inline constexpr int kFillerBytes = 60;
inline constexpr int kHeaderBytes = 128;
// A byte from here up is a count byte: 0xC0 + run length.
inline constexpr std::uint8_t kCountFlag = 0xC0;
inline constexpr std::uint8_t kMaxRun = 63;
}  // namespace pcx

// State of the run being encoded.
extern std::uint8_t RunValue;
extern std::uint8_t RunLength;
extern std::uint8_t NextByte;

void WritePcxByte(std::uint8_t byte);
// A word from 0 to 32767, low byte first; a negative one stops the run.
void WritePcxWord(std::int16_t value);
// From BytesPerRow and MaxRow.
void WritePcxHeader();
// RowBuffer positions 1 to BytesPerRow.
void EncodeRow();
void FlushRun();

}  // namespace raster
