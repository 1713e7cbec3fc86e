// The GEM metafile: a 14-word header, six attribute records, one record per
// draw or pen record of the plot, the end word, and the header's extents
// rewritten at the end.
#pragma once

#include <array>
#include <cstdint>

namespace plot {

// Largest plot coordinates drawn, before the Y mapping.
extern std::int16_t MaxX;
extern std::int16_t MaxY;

inline constexpr std::int16_t kYOrigin = 12000;

// Metafile Y of a plot Y; wraps in 16 bits.
constexpr std::int16_t MapY(std::int16_t y) { return static_cast<std::int16_t>(kYOrigin - y); }

inline constexpr std::int16_t kHeaderLength = 14;
inline constexpr std::int16_t kEndOfFileWord = -1;

// Header (words 0 to 13) and attribute preamble (words 14 to 44).
inline constexpr std::array<std::int16_t, 45> kPrologue{
    // identifier, header length, version, raster coordinates
    -1, kHeaderLength, 101, 2,
    // extents: min X, min Y, max X, max Y (min Y and max X patched)
    0, 0, 0, 11999,
    // page width and height, tenths of a millimetre
    1905, 1905,
    // coordinate window: lower left X, Y, upper right X, Y (last two patched)
    0, 11999, 0, 0,
    // opcode, vertices, integers, sub-opcode, integer values
    32, 0, 1, 0, 1,      // writing mode: replace
    108, 0, 2, 0, 2, 2,  // line ends: rounded, rounded
    104, 0, 1, 0, 0,     // fill perimeter: off
    23, 0, 1, 0, 1,      // fill interior: solid
    17, 0, 1, 0, 1,      // line colour: black
    15, 0, 1, 0, 1,      // line type: solid
};

// Record heads: opcode, vertices, integers, sub-opcode.
inline constexpr std::int16_t kPolylineOpcode = 6;
inline constexpr std::int16_t kPolylineVertices = 2;
inline constexpr std::int16_t kLineWidthOpcode = 16;
inline constexpr std::int16_t kLineWidthVertices = 1;
inline constexpr std::int16_t kNoIntegers = 0;
inline constexpr std::int16_t kSubOpcode = 0;

// Header words that the extents patch rewrites.
inline constexpr int kMinYWord = 5;      // then max X
inline constexpr int kWindowTopWord = 12;  // upper right X, then Y

void ResetExtents();
void WriteMetafilePrologue();
void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WriteLineWidth(std::uint8_t pen);
void WriteEndOfFile();
void PatchExtents();

}  // namespace plot
