// A GEM metafile drawn as SVG, record by record as it is read: output
// primitives as SVG elements, attribute records as the state they set.
// Records it does not draw (escapes, opcodes it does not know) are passed
// over by their counts and listed once, in a comment at the end.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "view/gem_metafile.h"

namespace view {

struct SvgResult {
  bool ok = false;
  bool drawn = false;                   // the header was read and the drawing begun
  std::string error;                    // what is wrong, when not ok
  long long records = 0;
  std::map<int, long long> skipped;     // opcode: how many records passed over
};

// Reads the metafile from `in` and writes its SVG to `out`. A fault in the
// records ends the drawing there (what came before it is drawn, and the
// SVG is closed) with ok false.
SvgResult WriteSvg(std::istream& in, std::ostream& out);

// The width of a line drawn for a line of width 1: a thousandth of the
// drawing's larger side, so that thin lines show at any scale.
double HairlineWidth(const Bounds& bounds);

}  // namespace view
