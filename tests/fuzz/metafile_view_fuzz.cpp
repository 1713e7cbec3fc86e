// Any bytes as a metafile through qmview's drawing, to its SVG and its
// thumbnail at once: it never crashes or reads past what it was given,
// ends with an answer (drawn, or what is wrong), writes an SVG that is
// closed whatever came before a fault, and a thumbnail within its bounds.
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "view/svg_writer.h"
#include "view/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  view::SvgCanvas drawing(out);
  view::Picture picture;
  view::ThumbnailCanvas thumbnail(picture);
  view::DrawResult r = view::DrawMetafile(in, {}, {&drawing, &thumbnail});
  if (r.drawn)
    fuzz::Require(picture.width >= 1 && picture.height >= 1 && picture.width <= view::kThumbnailSide &&
                      picture.height <= view::kThumbnailSide &&
                      picture.rgb.size() == static_cast<std::size_t>(picture.width * picture.height * 3),
                  "a thumbnail within its side");
  fuzz::Require(r.ok || !r.error.empty(), "a failure says what is wrong");
  const std::string svg = out.str();
  if (!svg.empty()) fuzz::Require(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "the SVG is closed");
  else fuzz::Require(!r.ok, "no SVG only for no metafile");
  return 0;
}
