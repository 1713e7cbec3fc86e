// Line widths of pens 1 to 16: built-in defaults, replaced pen by pen from
// the optional pen width file QUILLAN.PEN.
#pragma once

#include <array>
#include <cstdint>

namespace plot {

inline constexpr int kPenCount = 16;

// PenWidth[pen - 1] is the width of pen number `pen`.
extern std::array<std::int16_t, kPenCount> PenWidth;

// Fills PenWidth: the defaults, then QUILLAN.PEN from the current
// directory or else the root directory, if one is there.
void LoadPenTable();

}  // namespace plot
