// The PCX image, as every program of the project reads or writes it: a
// 128-byte header of bytes and 16-bit words (low byte first), the rows
// run-length encoded, plane after plane within each row, and for 256
// colours a palette after the image data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats::pcx {

inline constexpr std::size_t kHeaderSize = 128;

// Where each field of the header lies, in bytes from its start.
namespace header {
inline constexpr std::size_t kManufacturer = 0;
inline constexpr std::size_t kVersion = 1;
inline constexpr std::size_t kEncoding = 2;
inline constexpr std::size_t kBitsPerPixel = 3;
inline constexpr std::size_t kMinX = 4;  // words: the window of the image, inclusive
inline constexpr std::size_t kMinY = 6;
inline constexpr std::size_t kMaxX = 8;
inline constexpr std::size_t kMaxY = 10;
inline constexpr std::size_t kHorizontalResolution = 12;  // words
inline constexpr std::size_t kVerticalResolution = 14;
inline constexpr std::size_t kPalette = 16;  // 16 entries of red, green, blue
inline constexpr std::size_t kReserved = 64;
inline constexpr std::size_t kPlanes = 65;
inline constexpr std::size_t kBytesPerLine = 66;  // word: of one plane
inline constexpr std::size_t kPaletteInfo = 68;   // word
}  // namespace header

inline constexpr std::uint8_t kManufacturer = 10;  // ZSoft
inline constexpr std::uint8_t kRunLengthEncoding = 1;
// Version 2: the palette in the header is used; version 3: the header
// holds none, and a 16-colour image has the EGA's own colours.
inline constexpr std::uint8_t kVersionWithPalette = 2;
inline constexpr std::uint8_t kVersionWithoutPalette = 3;

// The EGA's sixteen colours, as red, green, blue.
inline constexpr std::uint8_t kEgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

inline constexpr std::size_t kHeaderPaletteEntries = 16;
inline constexpr std::size_t kPaletteEntryBytes = 3;
inline constexpr std::size_t kHeaderPaletteBytes = kHeaderPaletteEntries * kPaletteEntryBytes;  // 48

// An encoded byte from here up is a count byte: kCountFlag + run length,
// followed by the run's value. Any other byte is a value of its own.
inline constexpr std::uint8_t kCountFlag = 0xC0;
inline constexpr std::uint8_t kCountMask = 0x3F;
inline constexpr std::uint8_t kMaxRun = 63;

// A 256-colour image ends with this byte and 256 entries.
inline constexpr std::uint8_t kPaletteMarker = 12;
inline constexpr std::size_t kTrailingPaletteEntries = 256;
inline constexpr std::size_t kTrailingPaletteBytes = kTrailingPaletteEntries * kPaletteEntryBytes;  // 768
// Some writers pad the file after it (to a whole block): the marker is
// looked for this far back.
inline constexpr std::size_t kTrailingPaletteSearch = 4096;
inline constexpr std::uint8_t kEndOfFilePadding = 0x1A;  // besides zero bytes

constexpr int Word(const std::uint8_t* header_bytes, std::size_t at) {
  return header_bytes[at] | header_bytes[at + 1] << 8;
}

}  // namespace formats::pcx
