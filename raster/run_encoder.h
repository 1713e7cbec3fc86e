// The run-length items of a PCX row: a count byte (0xC0 + length) and the
// value for a run longer than one byte or a value that could be read as a
// count, the value alone otherwise; runs of more than 63 bytes in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

// The items of row[0, bytes) at `out`, which has room for
// 2 * bytes + kEncodeSlack (an encoder may write, then overwrite, a few
// bytes past its last item). Twins that must give the same bytes, named by
// the instructions they need; EncodeRow takes the first this processor
// runs. EncodeRunsAvx2 keeps where each run ends and its value, thirty-two
// bytes at once, then forms the items from those pairs; EncodeRunsSsse3
// forms the items of sixteen bytes at once with byte shuffles;
// EncodeRunsSse2 finds run ends 64 bytes at a time and emits the items one
// by one; EncodeRunsScalar goes byte by byte. Built without the
// instructions, a twin is the next one.
inline constexpr std::size_t kEncodeSlack = 16;
std::uint8_t* EncodeRunsAvx2(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsSsse3(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsSse2(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsScalar(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
// Whether this processor runs the instructions of EncodeRunsAvx2,
// EncodeRunsSsse3 (asked of the processor at run time).
bool HasAvx2();
bool HasSsse3();

}  // namespace raster
