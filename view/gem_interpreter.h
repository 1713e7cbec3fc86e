// A GEM metafile read once and drawn as its graphics system draws it:
// each record's attributes kept as state, each output record turned into
// shapes and texts on the page, given to every canvas at once.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "view/canvas.h"

namespace view {

// How text bytes above 0x7F are read.
enum class Charset { kByByteOrder, kCodePage437, kAtariSt };
// The one qmview's --charset chose.
extern Charset TextCharset;

struct DrawOptions {
  Charset charset = TextCharset;
  // Opens the bit image a record names (its name as the record gives it);
  // false with `why` when it cannot. Empty: bit images are placeholders.
  std::function<bool(const std::string& name, Picture& picture, std::string& why)> open_image;
};

// Reads the metafile from `in` to its end (or to a fault in its records,
// after which the drawing is ended and ok is false).
DrawResult DrawMetafile(std::istream& in, const DrawOptions& options, const std::vector<Canvas*>& canvases);

// Text bytes as UTF-8, by the character set.
std::string TextToUtf8(const std::vector<std::int16_t>& chars, std::size_t first, Charset charset);

}  // namespace view
