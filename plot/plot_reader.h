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

namespace opcode {
inline constexpr std::uint8_t kEnd = 0;
inline constexpr std::uint8_t kSkipByte1 = 1;
inline constexpr std::uint8_t kEndAlso = 2;
inline constexpr std::uint8_t kMove = 3;
inline constexpr std::uint8_t kDraw = 4;
inline constexpr std::uint8_t kPen = 5;
inline constexpr std::uint8_t kSkipByte6 = 6;
inline constexpr std::uint8_t kSkipByte7 = 7;
inline constexpr std::uint8_t kNothing = 8;
// Opcodes from 9 up end the plot, as 0 and 2 do.
}  // namespace opcode

// A signed 16-bit word, low byte first.
std::int16_t ReadPlotWord();
// Reads and translates one record; sets Done when the plot ends.
void PlotStep();

extern const shell::TranslatorProfile QuillanProfile;

}  // namespace plot
