// A GEM bit image (.IMG) read row by row, 1 to 8 planes, each row given
// at the image's own depth as its PNG holds it (like a PCX image).
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "view/canvas.h"
#include "view/png_writer.h"

namespace view {

struct ImgInfo {
  int width = 0, height = 0;  // as the header gives them
  int rows = 0;               // the rows given: height, or 0 when none could be read
  int planes = 0, pattern_length = 0;
  PngFormat format;
};

// As ReadPcx: `row` gets each row's samples, info known before the first
// call; false with `error` for a file that is no bit image or is cut
// short (one cut after its first row keeps its height, the rest paper).
bool ReadImg(std::istream& in, ImgInfo& info, std::string& error,
             const std::function<void(const std::vector<std::uint8_t>& samples)>& row);

// The whole image as RGB pixels, for drawing it inside a metafile; images
// of more than `max_pixels` are refused.
bool ReadImgPicture(std::istream& in, Picture& picture, std::string& error, std::uint64_t max_pixels);

}  // namespace view
