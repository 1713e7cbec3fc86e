// The dots of a patterned or hatched fill: a tile of 16 by 16 device
// pixels repeated across the area, a bit for each pixel (row by row, the
// high bit at the left). Patterns 1 to 7 are ordered dithers of rising
// density and 8 is solid; the patterns beyond 8, whose pictures no table
// here holds, are a half-tone. Hatches are lines: 1 and 2 rising
// diagonals, 3 crossed diagonals, 4 upright, 5 level, 6 a grid, 7 to 12
// the same twice as far apart.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "view/canvas.h"

namespace view {

using Tile = std::array<std::uint16_t, 16>;

constexpr Tile FillTile(fill::Kind kind, int style) {
  Tile t{};
  constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool on = false;
      switch (kind) {
        case fill::Kind::kHollow: on = false; break;
        case fill::Kind::kSolid: on = true; break;
        case fill::Kind::kPattern:
          on = style == 8 ? true
               : style >= 1 && style < 8 ? kBayer[y % 4][x % 4] < 2 * style
                                         : (x + y) % 2 == 0;
          break;
        case fill::Kind::kHatch: {
          const int n = style >= 7 ? 16 : style == 1 ? 4 : 8;
          switch ((style - 1) % 6 + 1) {
            case 1: case 2: on = (x + y) % n == 0; break;
            case 3: on = (x + y) % n == 0 || (x - y + 16) % n == 0; break;
            case 4: on = x % n == 0; break;
            case 5: on = y % n == 0; break;
            default: on = x % n == 0 || y % n == 0; break;
          }
          break;
        }
      }
      if (on) t[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(t[static_cast<std::size_t>(y)] | 0x8000 >> x);
    }
  return t;
}

// The dots a fill paints in its colour, and the pixels of a line a stroke
// draws: reverse transparent mode draws the clear ones.
constexpr Tile DotsOf(const Fill& f) {
  Tile tile = FillTile(f.kind, f.style);
  if (f.mode == Mode::kReverseTransparent)
    for (auto& row : tile) row = static_cast<std::uint16_t>(~row);
  return tile;
}
constexpr std::uint16_t DrawnPattern(const Stroke& s) {
  return s.mode == Mode::kReverseTransparent ? static_cast<std::uint16_t>(~s.pattern) : s.pattern;
}

// The share of the tile's pixels that are set.
constexpr double TileDensity(const Tile& t) {
  int set = 0;
  for (std::uint16_t row : t) set += std::popcount(row);
  return set / 256.0;
}

}  // namespace view
