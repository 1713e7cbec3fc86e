// The plot file: records of one opcode byte and 0, 1 or 4 operand bytes,
// translated one per step into metafile records.
#pragma once

#include <cstdint>

#include "shell/translation_run.h"

namespace plot {

// Current point, and the start point of the last draw.
extern std::int16_t CurX;
extern std::int16_t CurY;
extern std::int16_t PrevX;
extern std::int16_t PrevY;

// A point's two words as one pair: X in the low half.
constexpr std::int16_t PointX(std::uint32_t words) { return static_cast<std::int16_t>(words & 0xFFFF); }
constexpr std::int16_t PointY(std::uint32_t words) { return static_cast<std::int16_t>(words >> 16); }
constexpr std::uint32_t PointWords(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

extern const shell::TranslatorProfile QuillanProfile;

// What a fresh process starts with: the current point at the origin.
void ResetPlotReader();

}  // namespace plot
