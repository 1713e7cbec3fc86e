#include "view/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "formats/gem.h"
#include "view/gem_metafile.h"
#include "view/pcx_image.h"

namespace view {
namespace {

namespace gem = formats::gem;
namespace gdp = gem::gdp;
namespace layout = gem::layout;

void Plot(Picture& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3;
  p.rgb[at] = p.rgb[at + 1] = p.rgb[at + 2] = 0;
}

bool InPicture(const Picture& p, int x, int y) { return x >= 0 && y >= 0 && x < p.width && y < p.height; }

// Cuts the line to the picture (Liang and Barsky's clip), so that no step
// is walked outside it however far its ends lie; false when none of it is
// inside. A line inside is left exactly as it is.
bool ClipToPicture(const Picture& p, int& x0, int& y0, int& x1, int& y1) {
  if (InPicture(p, x0, y0) && InPicture(p, x1, y1)) return true;
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  auto edge = [&](double q, double r) {  // q * t <= r must hold
    if (q == 0) return r >= 0;
    double t = r / q;
    if (q < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 <= t1;
  };
  if (!edge(-dx, x0) || !edge(dx, p.width - 1 - x0) || !edge(-dy, y0) || !edge(dy, p.height - 1 - y0)) return false;
  const int ax = static_cast<int>(std::lround(x0 + t0 * dx)), ay = static_cast<int>(std::lround(y0 + t0 * dy));
  const int bx = static_cast<int>(std::lround(x0 + t1 * dx)), by = static_cast<int>(std::lround(y0 + t1 * dy));
  x0 = ax, y0 = ay, x1 = bx, y1 = by;
  return true;
}

void Line(Picture& p, int x0, int y0, int x1, int y1) {
  if (!ClipToPicture(p, x0, y0, x1, y1)) return;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  for (int err = dx + dy, steps = 0; steps <= 4 * kThumbnailSide; ++steps) {
    Plot(p, x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

}  // namespace

bool MetafileThumbnail(std::istream& in, Picture& picture, std::string& error) {
  GemReader reader(in);
  GemHeader h;
  if (!reader.ReadHeader(h)) {
    error = reader.error();
    return false;
  }
  Bounds b = DrawingBounds(h, in);
  reader.SkipHeader(h);
  double x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1;
  double scale = (kThumbnailSide - 1) / std::max(x1 - x0, y1 - y0);
  picture.Reset(std::max(1, static_cast<int>((x1 - x0) * scale) + 1), std::max(1, static_cast<int>((y1 - y0) * scale) + 1));
  bool flip = h.coordinates != gem::kRasterCoordinates;
  auto px = [&](int x) { return static_cast<int>(std::lround((x - x0) * scale)); };
  auto py = [&](int y) { return flip ? static_cast<int>(std::lround((y1 - y) * scale)) : static_cast<int>(std::lround((y - y0) * scale)); };
  GemRecord r;
  while (reader.Next(r)) {
    const auto& p = r.points;
    if (r.opcode == gem::opcode::kPolyline || r.opcode == gem::opcode::kFilledArea) {
      for (std::size_t i = 2; i + 1 < p.size(); i += 2) Line(picture, px(p[i - 2]), py(p[i - 1]), px(p[i]), py(p[i + 1]));
      if (r.opcode == gem::opcode::kFilledArea && p.size() >= 4)
        Line(picture, px(p[p.size() - 2]), py(p[p.size() - 1]), px(p[0]), py(p[1]));
    } else if (r.opcode == gem::opcode::kGdp && p.size() >= 4) {
      if (r.sub_opcode == gdp::kBar || r.sub_opcode == gdp::kRoundedRectangle || r.sub_opcode == gdp::kFilledRoundedRectangle) {  // bars and rectangles
        int ax = px(p[0]), ay = py(p[1]), bx = px(p[layout::kSecondCornerX]), by = py(p[layout::kSecondCornerX + 1]);
        Line(picture, ax, ay, bx, ay), Line(picture, bx, ay, bx, by), Line(picture, bx, by, ax, by), Line(picture, ax, by, ax, ay);
      } else if (r.sub_opcode >= gdp::kArc && r.sub_opcode <= gdp::kEllipticalPie) {  // circles, ellipses, arcs: their outline
        auto word = [&](std::size_t i) { return i < p.size() ? p[i] : 0; };
        double rx = r.sub_opcode == gdp::kCircle ? word(layout::kCircleRadius)
                    : r.sub_opcode <= gdp::kPie  ? word(layout::kArcRadius)
                                                 : p[layout::kEllipseRadiusX];
        double ry = r.sub_opcode >= gdp::kEllipse ? p[layout::kEllipseRadiusY] : rx;
        for (int a = 0; a < 64; ++a) {
          double t0 = a * 6.2831853 / 64, t1 = (a + 1) * 6.2831853 / 64;
          Line(picture, px(static_cast<int>(p[0] + rx * std::cos(t0))), py(static_cast<int>(p[1] + ry * std::sin(t0))),
               px(static_cast<int>(p[0] + rx * std::cos(t1))), py(static_cast<int>(p[1] + ry * std::sin(t1))));
        }
      }
    }
  }
  return true;
}

bool ImageThumbnail(std::istream& in, Picture& picture, std::string& error) {
  PcxInfo info;
  int y = 0, last = -1;
  double scale = 1;
  bool ok = ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& rgb) {
    if (y == 0) {
      scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::max(info.width, info.rows));
      picture.Reset(std::max(1, static_cast<int>(info.width * scale)), std::max(1, static_cast<int>(info.rows * scale)));
    }
    int ty = static_cast<int>(y * scale);
    if (ty < picture.height && ty != last) {
      last = ty;
      for (int tx = 0; tx < picture.width; ++tx) {
        auto sx = static_cast<std::size_t>(std::min(info.width - 1, static_cast<int>(tx / scale)));
        auto at = (static_cast<std::size_t>(ty) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(tx)) * 3;
        std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(sx * 3), 3, picture.rgb.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    ++y;
  });
  return ok;
}

}  // namespace view
