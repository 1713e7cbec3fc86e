// The GEM metafile: a 14-word header, six attribute records, one record per
// draw or pen record of the plot, the end word, and the header's extents
// rewritten at the end.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace plot {

// Largest plot coordinates drawn, before the Y mapping.
extern std::int16_t MaxX;
extern std::int16_t MaxY;

inline constexpr std::int16_t kYOrigin = 12000;
// Metafile Y of a plot Y; wraps in 16 bits.
constexpr std::int16_t MapY(std::int16_t y) { return static_cast<std::int16_t>(kYOrigin - y); }

// The extents `max_x`, `max_y` raised by a line, as TrackExtents raises
// MaxX and MaxY.
inline void RaiseExtents(std::int16_t& max_x, std::int16_t& max_y, std::int16_t x1, std::int16_t y1,
                         std::int16_t x2, std::int16_t y2) {
  max_x = std::max({max_x, x1, x2});
  max_y = std::max({max_y, y1, y2});
}

// Record heads: opcode, vertices, integers, sub-opcode.
inline constexpr std::int16_t kPolylineOpcode = 6;
inline constexpr std::int16_t kPolylineVertices = 2;
inline constexpr std::int16_t kNoIntegers = 0;
inline constexpr std::int16_t kSubOpcode = 0;

// The words of the polyline record WritePolyline writes.
inline std::array<std::int16_t, 8> PolylineRecord(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  return {kPolylineOpcode, kPolylineVertices, kNoIntegers, kSubOpcode, x1, MapY(y1), x2, MapY(y2)};
}

void ResetExtents();
void WriteMetafilePrologue();
void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WriteLineWidth(std::uint8_t pen);
void WriteEndOfFile();
void PatchExtents();

}  // namespace plot
