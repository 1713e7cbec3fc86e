#include "view/canvas.h"

#include <algorithm>
#include <cmath>

namespace view {

void FlattenArc(const EllipseArc& a, double tolerance, std::vector<double>& xy) {
  // The most segments an arc is drawn with, however large.
  constexpr int kMaxSegments = 1440;
  const double r = std::max({std::abs(a.rx), std::abs(a.ry), 1e-9});
  const double step = 2 * std::acos(1 - std::min(tolerance, r) / r);
  const int n = std::clamp(static_cast<int>(std::ceil((a.a1 - a.a0) / step)), 4, kMaxSegments);
  xy.clear();
  if (a.pie && !a.Whole()) xy.push_back(a.cx), xy.push_back(a.cy);
  // A whole ellipse ends where it began: that point is not given twice.
  const int last = a.Whole() ? n - 1 : n;
  for (int i = 0; i <= last; ++i) {
    const double t = a.a0 + (a.a1 - a.a0) * i / n;
    xy.push_back(a.cx + a.rx * std::cos(t));
    xy.push_back(a.cy - a.ry * std::sin(t));
  }
}

}  // namespace view
