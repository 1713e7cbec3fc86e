// Small pictures of a metafile or an image, drawn by qmview itself, for
// the index page: at most kThumbnailSide pixels a side.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace view {

inline constexpr int kThumbnailSide = 160;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, white at first
  void Reset(int w, int h) {
    width = w, height = h;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 255);
  }
};

// The lines, areas' outlines and shapes of a metafile, in black, scaled to
// fit. False with `error` when the file is no metafile; a fault in its
// records leaves what came before.
bool MetafileThumbnail(std::istream& in, Picture& picture, std::string& error);
// A PCX image scaled down to fit.
bool ImageThumbnail(std::istream& in, Picture& picture, std::string& error);

}  // namespace view
