// A metafile's drawing as SVG, written as its shapes come: lines of one
// style share a group, patterns are SVG patterns of the fill's own dots,
// bit images are embedded PNG files. Records passed over are listed once,
// in a comment at the end.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "view/canvas.h"
#include "view/gem_interpreter.h"

namespace view {

class SvgCanvas : public Canvas {
 public:
  // `mark`: a line of text for a comment at the top (DrawingMark), or none.
  explicit SvgCanvas(std::ostream& out, std::string mark = {});
  ~SvgCanvas() override;
  void Begin(const Page& page) override;
  void Draw(const Shape& shape) override;
  void Draw(const TextRun& text) override;
  void Draw(const BitImage& image) override;
  void Clip(bool on, double x0, double y0, double x1, double y1) override;
  void End(const DrawResult& result) override;

 private:
  struct State;
  State* s_;
};

// The metafile from `in` as SVG on `out`: DrawMetafile with one canvas.
DrawResult WriteSvg(std::istream& in, std::ostream& out, const DrawOptions& options = {}, const std::string& mark = {});

}  // namespace view
