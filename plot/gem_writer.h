// The GEM metafile: a 14-word header, six attribute records, one record per
// draw or pen record of the plot, the end word, and the header's extents
// rewritten at the end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "formats/gem.h"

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

// A point as the words of a polyline record hold it: X in the low half,
// the mapped Y in the high half.
constexpr std::uint32_t MappedPoint(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(MapY(y))) << 16;
}

// The polyline record of a line from one mapped point to another, as its
// 16 bytes stand in the file: its head (two vertices, no integers,
// sub-opcode 0), then the points. Both the record-by-record path and the
// burst of many records build it here.
inline constexpr std::size_t kPolylineBytes = 16;
inline constexpr std::uint64_t kPolylineHead = static_cast<std::uint64_t>(formats::gem::opcode::kPolyline) |
                                               std::uint64_t{2} << 16;
inline void StorePolyline(std::uint8_t* out, std::uint32_t from, std::uint32_t to) {
  const std::uint64_t points = from | static_cast<std::uint64_t>(to) << 32;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &kPolylineHead, 8);
    std::memcpy(out + 8, &points, 8);
  } else {
    for (int i = 0; i < 8; ++i) {
      out[i] = static_cast<std::uint8_t>(kPolylineHead >> (8 * i));
      out[8 + i] = static_cast<std::uint8_t>(points >> (8 * i));
    }
  }
}

void ResetExtents();
void WriteMetafilePrologue();
void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WriteLineWidth(std::uint8_t pen);
void WriteEndOfFile();
void PatchExtents();

}  // namespace plot
