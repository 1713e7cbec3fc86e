// Small pictures for the index page, at most kThumbnailSide pixels a
// side: a metafile's drawing rasterized from the same shapes its SVG is
// made of (texts as bars where their letters stand), or a PCX image
// scaled down a row at a time as it is read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "view/canvas.h"
#include "view/pcx_image.h"

namespace view {

inline constexpr int kThumbnailSide = 160;

class ThumbnailCanvas : public Canvas {
 public:
  explicit ThumbnailCanvas(Picture& picture) : picture_(picture) {}
  void Begin(const Page& page) override;
  void Draw(const Shape& shape) override;
  void Draw(const TextRun& text) override;
  void Draw(const BitImage& image) override;
  void Clip(bool on, double x0, double y0, double x1, double y1) override;
  void End(const DrawResult&) override {}

 private:
  void Set(int x, int y, Rgb color, Mode mode, double share);
  void FillPolygon(const std::vector<double>& xy, Rgb color, Mode mode, double share, Rgb background, bool opaque);
  void Line(double x0, double y0, double x1, double y1, double width, Rgb color, Mode mode);
  void Span(int y, int xa, int xb, Rgb color, Mode mode, double share, Rgb background, bool opaque);
  void FillEllipse(const EllipseArc& arc, Rgb color, Mode mode, double share, Rgb background, bool opaque);
  bool Inside(const EllipseArc& arc, double margin) const;

  Picture& picture_;
  double scale_ = 1, ox_ = 0, oy_ = 0;  // a pixel's size and where the page begins
  int clip_x0_ = 0, clip_y0_ = 0, clip_x1_ = 0, clip_y1_ = 0;  // pixels drawn: [x0, x1) by [y0, y1)
  struct Edge {
    double ax, ay, bx, by;
  };
  std::vector<Edge> edges_;
  std::vector<double> crossings_, arc_points_, raw_points_;
  // The one colour of the whole picture while it has one: painting it
  // over again with that colour changes nothing, and costs nothing.
  bool uniform_ = false;
  Rgb uniform_color_;
  // Each bit image of the metafile by its id, at most kThumbnailSide
  // pixels a side: what its later records are drawn from.
  std::map<int, Picture> images_;
};

// A PCX image scaled down to fit: give it each row as ReadPcx gives it.
class ImageThumbnail {
 public:
  explicit ImageThumbnail(Picture& picture) : picture_(picture) {}
  void Row(const PcxInfo& info, const std::vector<std::uint8_t>& samples);

 private:
  Picture& picture_;
  int y_ = 0, last_ = -1;
  double scale_ = 1;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace view
