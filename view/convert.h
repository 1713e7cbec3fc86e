// One file drawn: a GEM metafile as SVG, a PCX image as PNG, beside it
// or as `out_name` ("-": standard output). Each problem is one line
// "qmview: FILE: what is wrong" on standard error.
#pragma once

#include <string>

namespace view {

// False when the file could not be read or drawn or the drawing written.
bool ConvertFile(const std::string& file, std::string out_name, bool verbose);

}  // namespace view
