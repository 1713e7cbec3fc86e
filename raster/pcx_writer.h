// The PCX image: a 128-byte header for one plane of one bit per pixel,
// then each row run-length encoded on its own (raster/run_encoder.h).
#pragma once

namespace raster {

// From BytesPerRow and MaxRow.
void WritePcxHeader();
// RowBuffer positions 1 to BytesPerRow.
void EncodeRow();

}  // namespace raster
