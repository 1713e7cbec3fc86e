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

extern const shell::TranslatorProfile QuillanProfile;

// What a fresh process starts with: the current point at the origin.
void ResetPlotReader();

}  // namespace plot
