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

// The items of row[0, bytes) at `out` (room for 2 * bytes): EncodeRow's
// encoder, which finds run ends many bytes at a time where the processor
// has SSE2, and its plain twin, byte by byte, which must give the same
// bytes.
std::uint8_t* EncodeRunsSimd(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);
std::uint8_t* EncodeRunsScalar(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out);

}  // namespace raster
