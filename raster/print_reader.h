// The raster print file: a five-word header, then row records of a byte
// count and that many bytes of packed pixels, ended by a count outside
// 0 to 32000.
#pragma once

#include <array>
#include <cstdint>

#include "shell/translation_run.h"

namespace raster {

inline constexpr std::int16_t kRowBufferSize = 9999;

extern std::int16_t ImageWidth;
extern std::int16_t MaxRow;
extern std::int16_t BytesPerRow;
// RowBuffer[p - 1] is row position p.
extern std::array<std::uint8_t, kRowBufferSize> RowBuffer;

extern const shell::TranslatorProfile MervaneProfile;

// What a fresh process starts with: no geometry, an empty row.
void ResetPrintReader();

}  // namespace raster
