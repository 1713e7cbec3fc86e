/*
 * Paints the same canvas calls into a small RGB picture whose longer side is kThumbnailSide
 * pixels. Begin sets the scale and origin that take page units to pixels, and Clip keeps a box of
 * pixels that painting stays within. Shapes, text and lines come down to Span or Set, which write
 * the pixels and clear uniform_, the note that the picture is all one colour. Patterns are not
 * drawn as dots but mixed in by their density. ImageThumbnail stands apart: it picks pixels from
 * an image's rows as they arrive, so the whole image is never held.
 */
#include "view/thumbnail.h"

#include <algorithm>
#include <cmath>

#include "formats/gem.h"
#include "view/fill_patterns.h"

namespace view {

void ThumbnailCanvas::Begin(const Page& page) {
  // The longer side spans kThumbnailSide - 1, and the pixel added below brings it to
  // kThumbnailSide. A page of 200 by 100 so becomes about half as high as wide. The tiny third
  // value keeps an empty page from dividing by zero.
  scale_ = (kThumbnailSide - 1) / std::max({page.width, page.height, 1e-9});
  ox_ = page.x, oy_ = page.y;
  // Claims that the picture is all white, and so relies on Reset leaving it white.
  uniform_ = true, uniform_color_ = kWhite;
  picture_.Reset(std::max(1, static_cast<int>(page.width * scale_) + 1), std::max(1, static_cast<int>(page.height * scale_) + 1));
  // After Reset, because an open clip takes its bounds from the picture's size.
  Clip(false, 0, 0, 0, 0);
}

void ThumbnailCanvas::Clip(bool on, double x0, double y0, double x1, double y1) {
  // Opened to the whole picture first, so each clip replaces the last and does not narrow it. The
  // upper bounds are exclusive.
  clip_x0_ = 0, clip_y0_ = 0, clip_x1_ = picture_.width, clip_y1_ = picture_.height;
  if (!on) return;
  // Rounded outwards to take in pixels the clip only touches: at a scale of 0.1, x from 12 to 38
  // gives 1.2 and 3.8, so columns 1 to 4 stay open.
  clip_x0_ = std::max(clip_x0_, static_cast<int>(std::floor((std::min(x0, x1) - ox_) * scale_)));
  clip_x1_ = std::min(clip_x1_, static_cast<int>(std::ceil((std::max(x0, x1) - ox_) * scale_)) + 1);
  clip_y0_ = std::max(clip_y0_, static_cast<int>(std::floor((std::min(y0, y1) - oy_) * scale_)));
  clip_y1_ = std::min(clip_y1_, static_cast<int>(std::ceil((std::max(y0, y1) - oy_) * scale_)) + 1);
}

// `share` of the colour over what is there: a pattern's density, since a
// thumbnail's pixel is larger than the pattern's dots.
void ThumbnailCanvas::Set(int x, int y, Rgb c, Mode mode, double share) {
  // Tests each pixel, so callers such as Line may step outside the clip. It also comes before
  // uniform_ is cleared, since a pixel not drawn changes nothing.
  if (x < clip_x0_ || y < clip_y0_ || x >= clip_x1_ || y >= clip_y1_) return;
  uniform_ = false;
  auto* p = picture_.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width) + static_cast<std::size_t>(x)) * 3;
  if (mode == Mode::kXor) {
    // A pixel cannot be partly inverted, so a pattern counts as solid from half density up and as
    // nothing below it.
    if (!(c == kWhite) && share >= 0.5) p[0] = static_cast<std::uint8_t>(255 - p[0]), p[1] = static_cast<std::uint8_t>(255 - p[1]), p[2] = static_cast<std::uint8_t>(255 - p[2]);
    return;
  }
  const std::uint8_t ink[3] = {c.r, c.g, c.b};
  // Black at a share of 0.25 over white gives 255 * 0.75 = 191.25, stored as 191.
  for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(ink[i] * share + p[i] * (1 - share)));
}

void ThumbnailCanvas::FillPolygon(const std::vector<double>& xy, Rgb color, Mode mode, double share, Rgb background, bool opaque) {
  // Fewer than three points enclose no area.
  if (xy.size() < 6) return;
  // Rows of the picture, sampled at their centres, in page units.
  const double first_row = (clip_y0_ + 0.5) / scale_ + oy_, last_row = (clip_y1_ - 0.5) / scale_ + oy_;
  // Only the edges that cross the picture's rows are walked: a shape far
  // larger than the picture costs its edges once, not once a row.
  edges_.clear();
  const std::size_t n = xy.size() / 2;
  // Begun from the opposite ends, so that the kept edges pull them out to their own extent and
  // only those rows are walked.
  double top = last_row, bottom = first_row;
  for (std::size_t i = 0; i < n; ++i) {
    // The last point is joined to the first, so the outline need not repeat its start.
    const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
    // A level edge crosses no row, and leaving it out also keeps the slope further down from
    // dividing by zero.
    if (std::max(ay, by) < first_row || std::min(ay, by) > last_row || ay == by) continue;
    edges_.push_back({ax, ay, bx, by});
    top = std::min({top, ay, by}), bottom = std::max({bottom, ay, by});
  }
  if (edges_.empty()) return;
  const int y0 = std::max(clip_y0_, static_cast<int>(std::floor((top - oy_) * scale_))),
            y1 = std::min(clip_y1_ - 1, static_cast<int>(std::ceil((bottom - oy_) * scale_)));
  // A member reused from shape to shape, which spares an allocation each time.
  std::vector<double>& crossings = crossings_;
  for (int y = y0; y <= y1; ++y) {
    // Even-odd, sampled at the pixel row's centre.
    const double sy = (y + 0.5) / scale_ + oy_;
    crossings.clear();
    // With <= on both ends, a corner exactly at a row's centre counts as above or below for both
    // its edges alike, so the crossings stay even in number and pair up.
    for (const auto& [ax, ay, bx, by] : edges_)
      if ((ay <= sy) != (by <= sy)) crossings.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // A pixel is filled when its centre lies inside, near enough: crossings at 2.4 and 5.6 fill
      // columns 2 to 5.
      const int xa = std::max(clip_x0_, static_cast<int>(std::lround((crossings[i] - ox_) * scale_))),
                xb = std::min(clip_x1_ - 1, static_cast<int>(std::lround((crossings[i + 1] - ox_) * scale_)) - 1);
      // A part narrower than a pixel would end before it starts; the larger of the two keeps one
      // pixel, so thin shapes do not vanish. Crossings at 3.1 and 3.3 fill column 3.
      Span(y, xa, std::max(xa, xb), color, mode, share, background, opaque);
    }
  }
}

void ThumbnailCanvas::Span(int y, int xa, int xb, Rgb color, Mode mode, double share, Rgb background, bool opaque) {
  xb = std::min(xb, clip_x1_ - 1);
  // The left edge is not cut here: callers must pass an xa no smaller than clip_x0_.
  if (xa > xb || y < clip_y0_ || y >= clip_y1_) return;
  // At full density replace and transparent mode look the same, so both can be written straight
  // without mixing.
  const bool plain = share == 1 && (mode == Mode::kReplace || mode == Mode::kTransparent);
  if (plain || (opaque && share == 0)) {
    // One colour over the span.
    const Rgb c = plain ? color : background;
    uniform_ = false;
    auto* p = picture_.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width) + static_cast<std::size_t>(xa)) * 3;
    for (int x = xa; x <= xb; ++x, p += 3) p[0] = c.r, p[1] = c.g, p[2] = c.b;
    return;
  }
  // In replace mode the background goes down first and the ink is mixed over it: black at 0.5 on
  // white gives 128, whatever was there before.
  for (int x = xa; x <= xb; ++x) {
    if (opaque) Set(x, y, background, Mode::kReplace, 1);
    if (share > 0) Set(x, y, color, mode, share);
  }
}

// True when the whole picture (as far as it is drawn) lies inside the
// ellipse, `margin` pixels from its edge.
bool ThumbnailCanvas::Inside(const EllipseArc& a, double margin) const {
  // The margin is in pixels, so it is divided by the scale to shorten radii in page units.
  const double rx = std::abs(a.rx) - margin / scale_, ry = std::abs(a.ry) - margin / scale_;
  if (rx <= 0 || ry <= 0) return false;
  // An ellipse is convex, so when the four corners of the clip lie inside it, all between them
  // does too.
  for (int cx : {clip_x0_, clip_x1_})
    for (int cy : {clip_y0_, clip_y1_}) {
      const double dx = (cx / scale_ + ox_ - a.cx) / rx, dy = (cy / scale_ + oy_ - a.cy) / ry;
      if (dx * dx + dy * dy >= 1) return false;
    }
  return true;
}

// A whole ellipse, row by row from its equation: as exact as the picture's
// rows, at any size.
void ThumbnailCanvas::FillEllipse(const EllipseArc& a, Rgb color, Mode mode, double share, Rgb background, bool opaque) {
  const bool plain = share == 1 && (mode == Mode::kReplace || mode == Mode::kTransparent);
  // An ellipse that covers the whole clip needs no reckoning by row; the clip's rows are filled
  // from side to side.
  if ((plain || (opaque && share == 0)) && Inside(a, 0)) {
    const Rgb c = plain ? color : background;
    const bool whole = clip_x0_ == 0 && clip_y0_ == 0 && clip_x1_ == picture_.width && clip_y1_ == picture_.height;
    // The same colour over a picture that already has it everywhere changes nothing, which makes
    // repeated large fills cheap.
    if (whole && uniform_ && uniform_color_ == c) return;
    for (int y = clip_y0_; y < clip_y1_; ++y) Span(y, clip_x0_, clip_x1_ - 1, color, mode, share, background, opaque);
    // After the spans, since Span clears uniform_.
    if (whole) uniform_ = true, uniform_color_ = c;
    return;
  }
  const double rx = std::abs(a.rx), ry = std::abs(a.ry);
  if (ry == 0 || rx == 0) return;
  const int y0 = std::max(clip_y0_, static_cast<int>(std::floor((a.cy - ry - oy_) * scale_))),
            y1 = std::min(clip_y1_ - 1, static_cast<int>(std::ceil((a.cy + ry - oy_) * scale_)));
  for (int y = y0; y <= y1; ++y) {
    // The row's height above or below the centre as a fraction of ry. With rx 10 and dy 0.6 the
    // half width is 10 * sqrt(0.64) = 8.
    const double dy = ((y + 0.5) / scale_ + oy_ - a.cy) / ry;
    if (dy * dy >= 1) continue;
    const double half = rx * std::sqrt(1 - dy * dy);
    const int xa = std::max(clip_x0_, static_cast<int>(std::lround((a.cx - half - ox_) * scale_))),
              xb = static_cast<int>(std::lround((a.cx + half - ox_) * scale_)) - 1;
    Span(y, xa, std::max(xa, xb), color, mode, share, background, opaque);
  }
}

void ThumbnailCanvas::Line(double x0, double y0, double x1, double y1, double width, Rgb color, Mode mode) {
  // The width in pixels: above 1.5 the line is filled as an area, otherwise it is walked one pixel
  // wide.
  const double w = width * scale_;
  if (w > 1.5) {
    // A wide line is the quadrilateral it covers.
    const double dx = x1 - x0, dy = y1 - y0, length = std::hypot(dx, dy);
    if (length == 0) return;
    // The line's normal at half its width: for a level line of width 4 it is 0, 2, so the corners
    // lie 2 to either side.
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    FillPolygon({x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny}, color, mode, 1, kWhite, false);
    return;
  }
  double ax = (x0 - ox_) * scale_, ay = (y0 - oy_) * scale_, bx = (x1 - ox_) * scale_, by = (y1 - oy_) * scale_;
  // Cut to the picture first, so that no step is walked outside it
  // however far the ends lie (Liang and Barsky).
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  // Here q is the direction towards one side and r the room left before it. Entering raises t0,
  // leaving lowers t1, and nothing is left once they cross. With columns 0 to 100 and x from -50
  // to 150, t0 becomes 0.25 and t1 0.75. A line parallel to the side counts only if it starts
  // within it.
  auto edge = [&](double q, double r) {
    if (q == 0) return r >= 0;
    const double t = r / q;
    if (q < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 <= t1;
  };
  if (!edge(-dx, ax) || !edge(dx, picture_.width - 1 - ax) || !edge(-dy, ay) || !edge(dy, picture_.height - 1 - ay)) return;
  int px = static_cast<int>(std::lround(ax + t0 * dx)), py = static_cast<int>(std::lround(ay + t0 * dy));
  const int qx = static_cast<int>(std::lround(ax + t1 * dx)), qy = static_cast<int>(std::lround(ay + t1 * dy));
  const int sx = px < qx ? 1 : -1, sy = py < qy ? 1 : -1, ex = std::abs(qx - px), ey = -std::abs(qy - py);
  // Walks in whole numbers, stepping in x, y or both as the error says. The end point stops it;
  // the count of steps is a second bound.
  for (int err = ex + ey, steps = 0; steps <= 4 * kThumbnailSide; ++steps) {
    Set(px, py, color, mode, 1);
    if (px == qx && py == qy) break;
    const int e2 = 2 * err;
    if (e2 >= ey) err += ey, px += sx;
    if (e2 <= ex) err += ex, py += sy;
  }
}

void ThumbnailCanvas::Draw(const Shape& shape) {
  // An arc at the picture's own fineness: half a pixel.
  const Shape& s = shape;
  const bool ellipse = s.is_arc && s.arc.Whole() && !s.arc.pie;
  const std::vector<double>* points = &s.xy;
  if (s.raw != nullptr) {
    // Copied into a member as doubles, so the code below reads one kind of point.
    raw_points_.assign(s.raw->begin(), s.raw->end());
    points = &raw_points_;
  }
  // A whole ellipse's outline that runs round the picture outside it is
  // not walked at all.
  const bool outline_away = ellipse && Inside(s.arc, 1 + s.stroke.width * scale_ / 2);
  // A whole ellipse is filled from its equation, so its points are needed only for an outline that
  // shows. Other arcs need them for both.
  if (s.is_arc && !(ellipse && (outline_away || !s.stroked))) {
    FlattenArc(s.arc, 0.5 / scale_, arc_points_);
    points = &arc_points_;
  }
  const std::vector<double>& xy = *points;
  // The fill goes first, or it would cover the inner half of the outline.
  if (s.filled) {
    const Tile tile = DotsOf(s.fill);
    if (ellipse)
      FillEllipse(s.arc, s.fill.color, s.fill.mode, TileDensity(tile), s.fill.background, s.fill.mode == Mode::kReplace);
    else
      FillPolygon(xy, s.fill.color, s.fill.mode, TileDensity(tile), s.fill.background, s.fill.mode == Mode::kReplace);
  }
  if (s.stroked && !outline_away) {
    // The pattern decides only whether the stroke shows; dashes are drawn as a solid line.
    if (DrawnPattern(s.stroke) == 0) return;
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2)
      Line(xy[i - 2], xy[i - 1], xy[i], xy[i + 1], s.stroke.width, s.stroke.color, s.stroke.mode);
    if (s.closed && xy.size() >= 4)
      Line(xy[xy.size() - 2], xy[xy.size() - 1], xy[0], xy[1], s.stroke.width, s.stroke.color, s.stroke.mode);
  }
}

void ThumbnailCanvas::Draw(const TextRun& t) {
  // A bar from the baseline to the capitals' height, as wide as the text.
  const std::size_t n = CodePoints(t.text);
  if (n == 0) return;
  const double width = t.width > 0 ? t.width : static_cast<double>(n) * kMonospaceAdvance * t.size;
  // Offsets from the text's own point before it is turned, with y growing downwards: a positive
  // base puts the bar's foot below that point.
  double left = -width * std::clamp(t.h_align, 0, 2) / 2.0, base = 0;
  if (t.v_align == 1) base = 0.35 * t.size;
  else if (t.v_align == 2 || t.v_align == 5) base = 0.75 * t.size;
  else if (t.v_align == 3 || t.v_align == 4) base = -0.2 * t.size;
  const double a = t.rotation * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  // Turns an offset counterclockwise: at 90 degrees, dx to the right becomes dx upwards.
  auto at = [&](double dx, double dy, std::vector<double>& xy) {
    xy.push_back(t.x + dx * c + dy * s);
    xy.push_back(t.y - dx * s + dy * c);
  };
  std::vector<double> box;
  at(left, base, box), at(left + width, base, box), at(left + width, base - 0.7 * t.size, box), at(left, base - 0.7 * t.size, box);
  // At a share of 0.6 black text on white becomes a grey of 102. The share is above a half, so in
  // XOR mode the bar still inverts.
  FillPolygon(box, t.color, t.mode == Mode::kXor ? Mode::kXor : Mode::kTransparent, 0.6, kWhite, t.mode == Mode::kReplace);
}

void ThumbnailCanvas::Draw(const BitImage& image) {
  const int x0 = std::max(clip_x0_, static_cast<int>(std::lround((image.x0 - ox_) * scale_))),
            x1 = std::min(clip_x1_, static_cast<int>(std::lround((image.x1 - ox_) * scale_)));
  const int y0 = std::max(clip_y0_, static_cast<int>(std::lround((image.y0 - oy_) * scale_))),
            y1 = std::min(clip_y1_, static_cast<int>(std::lround((image.y1 - oy_) * scale_)));
  // The image made small once, at its first record, and drawn from that
  // at every one.
  if (image.picture != nullptr && image.picture->width > 0 && !image.again) {
    const Picture& whole = *image.picture;
    // Never larger than the image itself, so a small one keeps its own pixels.
    const int w = std::min(whole.width, kThumbnailSide), h = std::min(whole.height, kThumbnailSide);
    Picture& small = images_[image.id];
    small.Reset(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Widened before the product, which could pass an int's range for a large image. With 1000
        // columns made 100, column 7 is taken from column 70.
        const auto sx = static_cast<std::size_t>(static_cast<long long>(x) * whole.width / w);
        const auto sy = static_cast<std::size_t>(static_cast<long long>(y) * whole.height / h);
        std::copy_n(whole.rgb.data() + (sy * static_cast<std::size_t>(whole.width) + sx) * 3, 3,
                    small.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3);
      }
  }
  // Only after the small copy has been kept: the first record may lie outside the clip while a
  // later one, which relies on the copy, does not.
  if (x1 <= x0 || y1 <= y0) return;
  const auto kept = images_.find(image.id);
  const Picture* p = (image.picture != nullptr || image.again) && kept != images_.end() ? &kept->second : nullptr;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (p == nullptr || p->width == 0) {
        // The placeholder's frame.
        if (x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1) Set(x, y, {136, 136, 136}, Mode::kReplace, 1);
        continue;
      }
      const auto sx = static_cast<std::size_t>(std::min(p->width - 1, (x - x0) * p->width / (x1 - x0)));
      const auto sy = static_cast<std::size_t>(std::min(p->height - 1, (y - y0) * p->height / (y1 - y0)));
      const auto* c = p->rgb.data() + (sy * static_cast<std::size_t>(p->width) + sx) * 3;
      Set(x, y, {c[0], c[1], c[2]}, Mode::kReplace, 1);
    }
}

void ImageThumbnail::Row(const PcxInfo& info, const std::vector<std::uint8_t>& samples) {
  // The first row sets the size, so rows must come from the top, each once, with the same info.
  if (y_ == 0) {
    // The bound of 1 keeps a small image at its own size.
    scale_ = std::min(1.0, static_cast<double>(kThumbnailSide) / std::max(info.width, info.rows));
    picture_.Reset(std::max(1, static_cast<int>(info.width * scale_)), std::max(1, static_cast<int>(info.rows * scale_)));
  }
  // The first image row that falls into a new thumbnail row is used, and the rest are passed over
  // without being converted: at a scale of 0.25, rows 0, 4 and 8 become 0, 1 and 2.
  const int ty = static_cast<int>(y_ * scale_);
  if (ty < picture_.height && ty != last_) {
    last_ = ty;
    RowToRgb(info.format, samples, rgb_);
    for (int tx = 0; tx < picture_.width; ++tx) {
      // Leads back from the thumbnail's column to the image's; the minimum guards the last column
      // against rounding.
      const auto sx = static_cast<std::size_t>(std::min(info.width - 1, static_cast<int>(tx / scale_)));
      const auto at = (static_cast<std::size_t>(ty) * static_cast<std::size_t>(picture_.width) + static_cast<std::size_t>(tx)) * 3;
      std::copy_n(rgb_.begin() + static_cast<std::ptrdiff_t>(sx * 3), 3, picture_.rgb.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  // Counts the passed-over rows too, since the scale applies to the image's row number.
  ++y_;
}

}  // namespace view
