// The GEM metafile: a 14-word header, six attribute records, one record per
// draw or pen record of the plot, the end word, and the header's extents
// rewritten at the end.
#pragma once

#include <cstdint>

namespace plot {

// Largest plot coordinates drawn, before the Y mapping.
extern std::int16_t MaxX;
extern std::int16_t MaxY;

void ResetExtents();
void WriteMetafilePrologue();
void TrackExtents(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WritePolyline(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void WriteLineWidth(std::uint8_t pen);
void WriteEndOfFile();
void PatchExtents();

}  // namespace plot
