// A PCX image read row by row: 1, 2, 4 or 8 bits per pixel in 1 to 4
// planes, the 16-colour palette of the header (the EGA's own when the
// header has none) or the 256-colour one at the end of the file, each row
// given at the image's own depth, as its PNG holds it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "view/image_rows.h"
#include "view/png_writer.h"

namespace view {

struct PcxInfo {
  int width = 0, height = 0;  // as the header gives them
  int rows = 0;               // the rows given: height, or 0 when none could be read
  int bits_per_pixel = 0, planes = 0, bytes_per_line = 0, version = 0;
  PngFormat format;            // how each row is given: its kind, depth and palette
  std::vector<std::string> notes;  // what the reader had to assume
};

// The most pixels an image may declare: an A3 page scanned at 600 dpi
// has 70 million; a file that declares more (a decompression bomb) is
// refused before any row is read. qmview's --max-pixels sets it.
inline constexpr std::uint64_t kDefaultMaxPixels = 100'000'000;
extern std::uint64_t MaxPixels;

// Reads the file once, calling `row` with each row's samples as
// info.format says (info.format and info.rows known before the first
// call), top to bottom. False with `error` set for a file that is no PCX
// or is cut short; one cut short after its first row keeps its height,
// the rows after the cut the paper's.
bool ReadPcx(std::istream& in, PcxInfo& info, std::string& error,
             const std::function<void(const std::vector<std::uint8_t>& samples)>& row);


}  // namespace view
