// The GEM bit image (.IMG): a header of 16-bit words, high byte first,
// then each scan line plane after plane, each plane's bytes encoded as
// pattern runs, solid runs and bit strings, a line sometimes preceded by
// a count of how many times it repeats. A pixel whose bit is set is
// black in a one-plane image; planes give an index, plane 0 its low bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats::img {

// Words of the header.
namespace header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kLength = 1;  // in words: 8, or more for a colour table
inline constexpr std::size_t kPlanes = 2;
inline constexpr std::size_t kPatternLength = 3;  // bytes of a pattern run's pattern
inline constexpr std::size_t kPixelWidth = 4;     // microns
inline constexpr std::size_t kPixelHeight = 5;
inline constexpr std::size_t kLineWidth = 6;  // pixels
inline constexpr std::size_t kLines = 7;
inline constexpr std::size_t kWords = 8;
// An extended header: "XIMG", a colour model (0: red, green, blue), then
// a colour for each index, three words of thousandths.
inline constexpr std::size_t kExtensionMark = 8;  // two words
inline constexpr std::size_t kColorModel = 10;
inline constexpr std::size_t kColors = 11;
}  // namespace header

inline constexpr char kExtension[4] = {'X', 'I', 'M', 'G'};
inline constexpr std::uint16_t kRgbModel = 0;

// The encoded bytes.
inline constexpr std::uint8_t kPatternRun = 0x00;  // 00 n, then a pattern repeated n times
inline constexpr std::uint8_t kLineRepeat = 0xFF;  // 00 00 FF n: the next line comes n times
inline constexpr std::uint8_t kBitString = 0x80;   // 80 n, then n bytes as they are
inline constexpr std::uint8_t kSolidBlack = 0x80;  // any other byte: its low 7 bits count bytes,
inline constexpr std::uint8_t kSolidCount = 0x7F;  // of FF with the high bit, of 00 without

inline constexpr int kMaxPlanes = 8;

// The colours of a picture's pixel values when its header gives none: the
// VDI's sixteen colours in the order a 16-colour screen keeps them (pixel
// 1 is red and 15 black: pen 1, black, is the last register), each gun at
// a third of full, two thirds or full.
inline constexpr std::uint8_t kScreenColors[16][3] = {
    {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0}, {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {170, 170, 170},
    {85, 85, 85},    {170, 0, 0},   {0, 170, 0},   {170, 170, 0}, {0, 0, 170},   {170, 0, 170}, {0, 170, 170}, {0, 0, 0}};

}  // namespace formats::img
