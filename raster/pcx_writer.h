// The PCX image: a 128-byte header for one plane of one bit per pixel,
// then each row run-length encoded on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

// From BytesPerRow and MaxRow.
void WritePcxHeader();
// RowBuffer positions 1 to BytesPerRow.
void EncodeRow();

// The items of row[0, bytes) at `out`, which has room for
// 2 * bytes + kEncodeSlack (an encoder may write, then overwrite, a few
// bytes past its last item). Twins that must give the same bytes, of
// which EncodeRow takes the first this processor runs: EncodeRunsPairs
// keeps where each run ends and its value, thirty-two bytes at once, then
// forms the items from those pairs (AVX2); EncodeRunsShuffle forms the
// items of sixteen bytes at once with byte shuffles (SSSE3);
// EncodeRunsSimd finds run ends 64 bytes at a time and emits the items
// one by one (SSE2); EncodeRunsScalar goes byte by byte. Built without
// the instructions, a twin is the next one.
inline constexpr std::size_t kEncodeSlack = 16;
std::uint8_t* EncodeRunsPairs(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsShuffle(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsSimd(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsScalar(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
// Whether this processor runs EncodeRunsPairs's, EncodeRunsShuffle's
// instructions.
bool HasPairEncoder();
bool HasShuffleEncoder();

}  // namespace raster
