// The raster print file: a five-word header, then row records of a byte
// count and that many bytes of packed pixels, ended by a count outside
// 0 to 32000.
#pragma once

#include <array>
#include <cstdint>

#include "shell/translation_run.h"

namespace raster {

inline constexpr std::int16_t kMaxRowBytes = 32000;  // larger counts end the image
inline constexpr std::int16_t kRowBufferSize = 9999;
inline constexpr std::uint8_t kWhite = 255;  // eight white pixels

extern std::int16_t ImageWidth;
extern std::int16_t MaxRow;
extern std::int16_t BytesPerRow;
// RowBuffer[p - 1] is row position p.
extern std::array<std::uint8_t, kRowBufferSize> RowBuffer;

std::int16_t ReadPrintWord();
void ReadPrintHeader();
void ReadRowBytes(std::int16_t count);
void RowStep();

extern const shell::TranslatorProfile MervaneProfile;

}  // namespace raster
