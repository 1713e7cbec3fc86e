// The plot file: records of one opcode byte followed by 0, 1 or 4 operand
// bytes; a point is two signed 16-bit words, X then Y, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats::plot {

namespace opcode {
// 0 and 2 are both end records.
inline constexpr std::uint8_t kEnd0 = 0;
inline constexpr std::uint8_t kSkipByte1 = 1;
inline constexpr std::uint8_t kEnd2 = 2;
inline constexpr std::uint8_t kMove = 3;
inline constexpr std::uint8_t kDraw = 4;
inline constexpr std::uint8_t kPen = 5;
inline constexpr std::uint8_t kSkipByte6 = 6;
inline constexpr std::uint8_t kSkipByte7 = 7;
inline constexpr std::uint8_t kNothing = 8;
// Opcodes from 9 up end the plot, as 0 and 2 do.
}  // namespace opcode

// A move or draw record: the opcode and a point.
inline constexpr std::size_t kPointRecordBytes = 5;

}  // namespace formats::plot
