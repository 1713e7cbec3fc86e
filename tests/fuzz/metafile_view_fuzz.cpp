// Any bytes as a metafile through qmview's SVG drawing: it never crashes
// or reads past what it was given, ends with an answer (drawn, or what is
// wrong), and writes an SVG that is closed, whatever came before a fault.
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "view/svg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  view::SvgResult r = view::WriteSvg(in, out);
  fuzz::Require(r.ok || !r.error.empty(), "a failure says what is wrong");
  const std::string svg = out.str();
  if (!svg.empty()) fuzz::Require(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "the SVG is closed");
  else fuzz::Require(!r.ok, "no SVG only for no metafile");
  return 0;
}
