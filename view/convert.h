// One file drawn: a GEM metafile as SVG, a PCX image or a GEM bit image
// as PNG, beside it or as `out_name` ("-": standard output). Each problem
// is one line "qmview: FILE: what is wrong" on standard error.
#pragma once

#include <string>
#include <string_view>

#include "view/gem_interpreter.h"

namespace view {

// False when the file could not be read or drawn or the drawing written.
bool ConvertFile(const std::string& file, std::string out_name, bool verbose);

// How a metafile at `path` is drawn: its bit images are the .IMG files
// beside it, found by their names' last part alone (whatever the case,
// as the host finds every name).
DrawOptions OptionsFor(const std::string& path);

// The most pixels of a bit image drawn inside a metafile.
inline constexpr std::uint64_t kMaxEmbeddedPixels = 16'000'000;

// A name as a message shows it: control bytes (an escape sequence in a
// file's name) as \xNN, so that no name can drive the terminal.
std::string ShownName(std::string_view name);

}  // namespace view
