// Line widths of pens 1 to 16: built-in defaults, replaced pen by pen from
// the optional pen width file QUILLAN.PEN.
#pragma once

#include <array>
#include <cstdint>

namespace plot {

inline constexpr int kPenCount = 16;

// The widths of pens 1 to 16 that QUILLAN.PEN does not give; the usage
// page lists them from here.
inline constexpr std::array<std::int16_t, kPenCount> kDefaultPenWidth{1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1};

// PenWidth[pen - 1] is the width of pen number `pen`.
extern std::array<std::int16_t, kPenCount> PenWidth;

// Fills PenWidth: the defaults, then QUILLAN.PEN from the current
// directory or else the root directory, if one is there.
void LoadPenTable();

}  // namespace plot
