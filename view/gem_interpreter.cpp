#include "view/gem_interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "formats/charsets.h"
#include "formats/gem.h"
#include "view/gem_metafile.h"

namespace view {

Charset TextCharset = Charset::kByByteOrder;

namespace {

namespace gem = formats::gem;
namespace op = gem::opcode;
namespace gdp = gem::gdp;
namespace layout = gem::layout;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMillimetresPerPoint = 25.4 / 72;
// A page of unknown size is taken as 11 inches high, for text in points.
constexpr double kUnknownPagePoints = 11 * 72;

int WordAt(const std::vector<std::int16_t>& words, std::size_t i) { return i < words.size() ? words[i] : 0; }

int Level(int thousandths) { return std::clamp(thousandths, 0, gem::kFullLevel) * 255 / gem::kFullLevel; }

Mode ModeOf(int writing_mode) {
  switch (writing_mode) {
    case gem::writing_mode::kTransparent: return Mode::kTransparent;
    case gem::writing_mode::kXor: return Mode::kXor;
    case gem::writing_mode::kReverseTransparent: return Mode::kReverseTransparent;
    default: return Mode::kReplace;
  }
}

// The page's coordinates of the file's: x' = ax * x + bx, y' = ay * y + by.
struct Mapping {
  double ax = 1, bx = 0, ay = 1, by = 0;
  double X(double x) const { return ax * x + bx; }
  double Y(double y) const { return ay * y + by; }
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 maps to the left edge, y0 to the top
  bool Empty() const { return x0 == x1 || y0 == y1; }
};

// The records' own points, for a header that gives no rectangle; `in` is
// left where the records begin.
Rect DataRect(const GemHeader& h, std::istream& in, bool y_up) {
  const auto records = static_cast<std::streamoff>(2 * h.header_words);
  in.clear();
  in.seekg(records);
  GemReader reader(in);
  reader.SkipHeader(h);
  GemRecord r;
  double x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
  bool any = false;
  while (reader.Next(r))
    for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) {
      x0 = std::min<double>(x0, r.points[i]), x1 = std::max<double>(x1, r.points[i]);
      y0 = std::min<double>(y0, r.points[i + 1]), y1 = std::max<double>(y1, r.points[i + 1]);
      any = true;
    }
  in.clear();
  in.seekg(records);
  if (!any) return {0, y_up ? 32767.0 : 0, 32767, y_up ? 0 : 32767.0};
  x1 = std::max(x1, x0 + 1), y1 = std::max(y1, y0 + 1);
  return y_up ? Rect{x0, y1, x1, y0} : Rect{x0, y0, x1, y1};
}

class Interpreter {
 public:
  Interpreter(const GemHeader& h, std::istream& in, const DrawOptions& options, const std::vector<Canvas*>& canvases)
      : options_(options), canvases_(canvases) {
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      const auto& c = gem::kDefaultColors[i % gem::kDefaultColors.size()];
      colors_[i] = {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2])};
    }
    charset_ = options.charset != Charset::kByByteOrder ? options.charset
               : h.big_endian                           ? Charset::kAtariSt
                                                        : Charset::kCodePage437;
    Map(h, in);
    text_size_ = 10 * units_per_point_;
  }

  const Page& page() const { return page_; }

  // False for a record this drawing passes over.
  bool Draw(const GemRecord& r) {
    if (r.opcode != op::kPolyline) stroke_made_ = false;
    const auto& p = r.points;
    auto point = [&](std::size_t i) { return WordAt(p, i); };
    auto integer = [&](std::size_t i) { return WordAt(r.integers, i); };
    switch (r.opcode) {
      case op::kPolyline: Polyline(p); return true;
      case op::kFilledArea: FilledArea(p); return true;
      case op::kPolymarker:
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) Marker(map_.X(p[i]), map_.Y(p[i + 1]));
        return true;
      case op::kText: Text(point(0), point(1), r.integers, 0, 0); return true;
      case op::kGdp: return Gdp(r);
      case op::kEscape: return Escape(r);
      case op::kTextHeight: text_size_ = std::abs(point(1) * map_.ay); return true;
      case op::kTextPoint: text_size_ = std::abs(integer(0)) * units_per_point_; return true;
      case op::kTextRotation: text_rotation_ = integer(0) / 10.0; return true;
      case op::kTextEffects: text_effects_ = integer(0); return true;
      case op::kColorRepresentation:
        if (integer(0) >= 0 && integer(0) < 256)
          colors_[static_cast<std::size_t>(integer(0))] = {static_cast<std::uint8_t>(Level(integer(1))),
                                                           static_cast<std::uint8_t>(Level(integer(2))),
                                                           static_cast<std::uint8_t>(Level(integer(3)))};
        return true;
      case op::kLineType: line_type_ = integer(0); return true;
      case op::kUserLineStyle: user_pattern_ = static_cast<std::uint16_t>(integer(0)); return true;
      case op::kLineWidth: line_width_ = point(0); return true;
      case op::kLineColor: line_color_ = integer(0); return true;
      case op::kMarkerType: marker_type_ = integer(0); return true;
      case op::kMarkerHeight: marker_height_ = point(1); return true;
      case op::kMarkerColor: marker_color_ = integer(0); return true;
      case op::kTextFont: return true;  // one face is drawn for all
      case op::kTextColor: text_color_ = integer(0); return true;
      case op::kFillInterior: fill_interior_ = integer(0); return true;
      case op::kFillStyle: fill_style_ = integer(0); return true;
      case op::kFillColor: fill_color_ = integer(0); return true;
      case op::kWritingMode: writing_mode_ = integer(0); return true;
      case op::kTextAlignment:
        text_h_align_ = std::clamp(integer(0), 0, 2);
        text_v_align_ = std::clamp(integer(1), 0, 5);
        return true;
      case op::kFillPerimeter: perimeter_ = integer(0) != gem::kPerimeterOff; return true;
      case op::kLineEnds: line_begin_ = integer(0), line_end_ = integer(1); return true;
      case op::kClip: {
        const bool on = integer(0) != 0;
        for (Canvas* c : canvases_)
          c->Clip(on, map_.X(point(0)), map_.Y(point(1)), map_.X(point(2)), map_.Y(point(3)));
        return true;
      }
      default: return false;
    }
  }

  std::vector<std::string>& notes() { return notes_; }
  // True when the records were read once already, for their rectangle.
  bool first_pass() const { return first_pass_; }

 private:
  // The page and the mapping onto it, from the header: normalized files
  // are fractions of the page, across and up, their window (when given)
  // saying which way Y runs; raster files are device units from the top
  // left, shown within their window or extents.
  void Map(const GemHeader& h, std::istream& in) {
    const bool ndc = h.coordinates != gem::kRasterCoordinates;
    // Page sizes are unsigned tenths of a millimetre.
    const double page_w = static_cast<std::uint16_t>(h.page_width) / 10.0,
                 page_h = static_cast<std::uint16_t>(h.page_height) / 10.0;
    const bool sized = page_w > 0 && page_h > 0;
    // A normalized file's window runs from its lower left to its upper
    // right corner, whichever way Y grows; a raster file's is the
    // rectangle between its corners, Y growing downward.
    Rect window{static_cast<double>(h.window_llx), static_cast<double>(h.window_ury), static_cast<double>(h.window_urx),
                static_cast<double>(h.window_lly)};
    if (!ndc)
      window = {std::min(window.x0, window.x1), std::min(window.y0, window.y1), std::max(window.x0, window.x1),
                std::max(window.y0, window.y1)};
    Rect source;
    bool paper = false;  // the source rectangle is the whole page of page_w by page_h
    if (!window.Empty()) {
      source = window;
      paper = sized;
    } else if (ndc && sized) {
      source = {0, 32767, 32767, 0};
      paper = true;
    } else if (h.max_x > h.min_x && h.max_y > h.min_y) {
      source = ndc ? Rect{double(h.min_x), double(h.max_y), double(h.max_x), double(h.min_y)}
                   : Rect{double(h.min_x), double(h.min_y), double(h.max_x), double(h.max_y)};
    } else {
      source = DataRect(h, in, ndc);
      first_pass_ = true;
    }
    if (ndc) {
      // Tenths of a millimetre across the page, or the window's own units
      // for a page of no size.
      page_.width = paper ? page_w * 10 : std::abs(source.x1 - source.x0);
      page_.height = paper ? page_h * 10 : std::abs(source.y1 - source.y0);
      map_.ax = page_.width / (source.x1 - source.x0);
      map_.bx = -source.x0 * map_.ax;
      map_.ay = page_.height / (source.y1 - source.y0);
      map_.by = -source.y0 * map_.ay;
    } else {
      // Device units as they are, the page where the rectangle lies.
      page_.x = source.x0, page_.y = source.y0;
      page_.width = source.x1 - source.x0, page_.height = source.y1 - source.y0;
    }
    // A mirrored X (a window from right to left) is drawn as the file says.
    if (paper) page_.width_mm = page_w, page_.height_mm = page_h;
    page_.pixel = std::max(page_.width, page_.height) / 1000.0;
    identity_ = map_.ax == 1 && map_.bx == 0 && map_.ay == 1 && map_.by == 0;
    units_per_point_ = page_.height_mm > 0 ? page_.height * kMillimetresPerPoint / page_.height_mm
                                           : page_.height / kUnknownPagePoints;
  }

  Rgb Color(int index) const { return colors_[static_cast<std::size_t>(index & 0xFF)]; }

  // The line attributes as a stroke: made again only after a record
  // other than a polyline, which may have changed them.
  const Stroke& LineStroke() {
    if (stroke_made_) return stroke_;
    stroke_made_ = true;
    Stroke& s = stroke_;
    s = Stroke{};
    s.color = Color(line_color_);
    s.width = std::max(std::abs(line_width_ * map_.ax), page_.pixel);
    s.pattern = line_type_ == gem::line_type::kUser ? user_pattern_
                : line_type_ >= 1 && line_type_ < static_cast<int>(gem::line_type::kPatterns.size())
                    ? gem::line_type::kPatterns[static_cast<std::size_t>(line_type_)]
                    : 0xFFFF;
    s.round = line_begin_ == gem::line_end::kRounded && line_end_ == gem::line_end::kRounded;
    s.mode = ModeOf(writing_mode_);
    return s;
  }

  Fill AreaFill() const {
    Fill f;
    f.color = Color(fill_color_);
    f.kind = fill_interior_ == gem::interior::kSolid     ? fill::Kind::kSolid
             : fill_interior_ == gem::interior::kPattern ? fill::Kind::kPattern
             : fill_interior_ == gem::interior::kHatch   ? fill::Kind::kHatch
                                                         : fill::Kind::kHollow;
    f.style = fill_style_;
    f.mode = ModeOf(writing_mode_);
    f.background = Color(gem::color::kWhite);
    return f;
  }

  void Emit(const Shape& s) {
    for (Canvas* c : canvases_) c->Draw(s);
  }

  // The page's points of a record's vertices.
  void Points(const std::vector<std::int16_t>& p, std::vector<double>& xy) const {
    xy.resize(p.size() & ~std::size_t{1});
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) xy[i] = map_.X(p[i]), xy[i + 1] = map_.Y(p[i + 1]);
  }

  void Polyline(const std::vector<std::int16_t>& p) {
    if (p.size() < 4) return;
    shape_.closed = false;
    if (identity_ && PlainEnds(LineStroke())) {
      // Nothing added at its ends: the record's own points.
      shape_.is_arc = false, shape_.stroked = true, shape_.filled = false;
      shape_.stroke = LineStroke();
      shape_.xy.clear();
      shape_.raw = &p;
      Emit(shape_);
      shape_.raw = nullptr;
      return;
    }
    Points(p, points_);
    StrokeLine(points_);
  }

  // A line with the line attributes, its ends as they are set.
  void StrokeLine(std::vector<double>& xy) {
    shape_.is_arc = false;
    shape_.stroked = true, shape_.filled = false, shape_.closed = false;
    shape_.stroke = LineStroke();
    const double w = shape_.stroke.width;
    if (PlainEnds(shape_.stroke)) {
      // Most lines: their points as they are.
      shape_.xy.swap(xy);
      Emit(shape_);
      shape_.xy.swap(xy);
      return;
    }
    const bool arrow_begin = line_begin_ == gem::line_end::kArrow, arrow_end = line_end_ == gem::line_end::kArrow;
    std::array<double, 6> heads{};
    bool head_begin = false, head_end = false;
    if (arrow_begin) head_begin = Arrow(xy, 0, w, heads);
    std::array<double, 6> tail{};
    if (arrow_end) head_end = Arrow(xy, xy.size() - 2, w, tail);
    shape_.xy.swap(xy);
    Emit(shape_);
    shape_.xy.swap(xy);
    Shape head;
    head.filled = true, head.closed = true;
    head.fill.color = shape_.stroke.color, head.fill.mode = shape_.stroke.mode;
    if (head_begin) head.xy.assign(heads.begin(), heads.end()), Emit(head);
    if (head_end) head.xy.assign(tail.begin(), tail.end()), Emit(head);
    // One round end (both round are the stroke's own).
    if (!shape_.stroke.round && w > page_.pixel * 1.5) {
      if (line_begin_ == gem::line_end::kRounded) Dot(xy[0], xy[1], w / 2, shape_.stroke);
      if (line_end_ == gem::line_end::kRounded) Dot(xy[xy.size() - 2], xy[xy.size() - 1], w / 2, shape_.stroke);
    }
  }

  // True when a line's ends are the stroke's own: no arrowhead, and no
  // round end that the stroke does not round.
  bool PlainEnds(const Stroke& stroke) const {
    const bool one_round_end = !stroke.round && stroke.width > page_.pixel * 1.5 &&
                               (line_begin_ == gem::line_end::kRounded || line_end_ == gem::line_end::kRounded);
    return line_begin_ != gem::line_end::kArrow && line_end_ != gem::line_end::kArrow && !one_round_end;
  }

  // The arrowhead at the end whose point is xy[at], the line pulled back
  // to its base; false for a line too short to carry one.
  bool Arrow(std::vector<double>& xy, std::size_t at, double w, std::array<double, 6>& head) const {
    const std::size_t other = at == 0 ? 2 : at - 2;
    const double dx = xy[at] - xy[other], dy = xy[at + 1] - xy[other + 1];
    const double length = std::hypot(dx, dy);
    const double size = std::max(4 * w, 6 * page_.pixel);
    if (length <= size) return false;
    const double ux = dx / length, uy = dy / length;
    const double bx = xy[at] - ux * size, by = xy[at + 1] - uy * size;
    head = {xy[at], xy[at + 1], bx - uy * size / 2, by + ux * size / 2, bx + uy * size / 2, by - ux * size / 2};
    xy[at] = bx, xy[at + 1] = by;
    return true;
  }

  void Dot(double x, double y, double r, const Stroke& s) {
    Shape dot;
    dot.filled = true, dot.closed = true;
    dot.fill.color = s.color, dot.fill.mode = s.mode;
    dot.is_arc = true;
    dot.arc = {x, y, r, r, 0, 2 * kPi, false};
    Emit(dot);
  }

  // An area with the fill attributes, its perimeter in the fill colour
  // when perimeters are on.
  void Area(std::vector<double>& xy) {
    Shape& s = area_;
    s.xy.swap(xy);
    s.is_arc = false;
    EmitArea(s);
    s.xy.swap(xy);
  }

  // The area's fill and perimeter from the attributes, then the area.
  void EmitArea(Shape& s) {
    s.closed = true, s.filled = true;
    s.fill = AreaFill();
    s.stroked = perimeter_;
    s.stroke = Stroke{};
    s.stroke.color = s.fill.color, s.stroke.width = page_.pixel, s.stroke.mode = s.fill.mode;
    Emit(s);
  }

  void FilledArea(const std::vector<std::int16_t>& p) {
    if (p.size() < 4) return;
    Points(p, points_);
    Area(points_);
  }

  // Tenths of a degree as the arc's sweep: an end at or before its
  // beginning goes round through 0, and equal ends are a whole turn.
  static void Sweep(int begin, int end, double& a0, double& a1) {
    begin = ((begin % 3600) + 3600) % 3600;
    int span = end - begin;
    span = ((span % 3600) + 3600) % 3600;
    if (span == 0) span = 3600;
    a0 = begin / 10.0 * kPi / 180;
    a1 = (begin + span) / 10.0 * kPi / 180;
  }

  void Arc(int cx, int cy, double rx, double ry, int begin, int end, bool pie) {
    double a0 = 0, a1 = 0;
    Sweep(begin, end, a0, a1);
    const EllipseArc arc{map_.X(cx), map_.Y(cy), rx, ry, a0, a1, pie};
    if (pie) {
      ArcArea(arc);
    } else if (line_begin_ == gem::line_end::kArrow || line_end_ == gem::line_end::kArrow) {
      // Arrowheads sit on the arc's ends: drawn as its points.
      FlattenArc(arc, page_.pixel / 4, points_);
      StrokeLine(points_);
    } else {
      Shape& s = shape_;
      s.xy.clear();
      s.is_arc = true, s.arc = arc;
      s.stroked = true, s.filled = false, s.closed = arc.Whole();
      s.stroke = LineStroke();
      Emit(s);
      if (!s.stroke.round && !arc.Whole() && s.stroke.width > page_.pixel * 1.5) {
        const double w = s.stroke.width;
        if (line_begin_ == gem::line_end::kRounded)
          Dot(arc.cx + rx * std::cos(a0), arc.cy - ry * std::sin(a0), w / 2, s.stroke);
        if (line_end_ == gem::line_end::kRounded)
          Dot(arc.cx + rx * std::cos(a1), arc.cy - ry * std::sin(a1), w / 2, s.stroke);
      }
    }
  }

  // A pie or a whole ellipse with the fill attributes.
  void ArcArea(const EllipseArc& arc) {
    Shape& s = area_;
    s.xy.clear();
    s.is_arc = true, s.arc = arc;
    EmitArea(s);
  }

  void Ellipse(int cx, int cy, double rx, double ry) { ArcArea({map_.X(cx), map_.Y(cy), rx, ry, 0, 2 * kPi, false}); }

  void Rectangle(int x0, int y0, int x1, int y1, bool rounded, bool filled) {
    const double ax = map_.X(x0), ay = map_.Y(y0), bx = map_.X(x1), by = map_.Y(y1);
    const double left = std::min(ax, bx), right = std::max(ax, bx), top = std::min(ay, by), bottom = std::max(ay, by);
    points_.clear();
    if (rounded) {
      const double r = std::min(right - left, bottom - top) / 8;
      std::vector<double> corner;
      const std::array<std::array<double, 3>, 4> corners{{{right - r, top + r, 0},
                                                         {left + r, top + r, kPi / 2},
                                                         {left + r, bottom - r, kPi},
                                                         {right - r, bottom - r, 3 * kPi / 2}}};
      for (const auto& [cx, cy, a] : corners) {
        FlattenArc({cx, cy, r, r, a, a + kPi / 2, false}, page_.pixel / 4, corner);
        points_.insert(points_.end(), corner.begin(), corner.end());
      }
    } else {
      points_ = {left, top, right, top, right, bottom, left, bottom};
    }
    if (filled) {
      Area(points_);
    } else {
      points_.push_back(points_[0]), points_.push_back(points_[1]);
      StrokeLine(points_);
    }
  }

  void Marker(double x, double y) {
    Shape m;
    m.stroked = true;
    m.stroke.color = Color(marker_color_);
    m.stroke.width = page_.pixel;
    m.stroke.mode = ModeOf(writing_mode_);
    const double r = std::max(std::abs(marker_height_ * map_.ay) / 2, 2 * page_.pixel);
    auto line = [&](std::initializer_list<double> xy) {
      m.xy.assign(xy);
      Emit(m);
    };
    switch (marker_type_) {
      case gem::marker::kDot: line({x - page_.pixel / 2, y, x + page_.pixel / 2, y}); break;
      case gem::marker::kPlus: line({x - r, y, x + r, y}), line({x, y - r, x, y + r}); break;
      case gem::marker::kSquare: line({x - r, y - r, x + r, y - r, x + r, y + r, x - r, y + r, x - r, y - r}); break;
      case gem::marker::kDiagonalCross: line({x - r, y - r, x + r, y + r}), line({x - r, y + r, x + r, y - r}); break;
      case gem::marker::kDiamond: line({x, y - r, x + r, y, x, y + r, x - r, y, x, y - r}); break;
      default:  // an asterisk
        line({x - r, y, x + r, y}), line({x, y - r, x, y + r});
        line({x - r, y - r, x + r, y + r}), line({x - r, y + r, x + r, y - r});
    }
  }

  void Text(int x, int y, const std::vector<std::int16_t>& chars, std::size_t first, int justified_width) {
    TextRun t;
    t.x = map_.X(x), t.y = map_.Y(y);
    t.text = TextToUtf8(chars, first, charset_);
    t.size = std::max(text_size_, page_.pixel * 4);
    t.rotation = text_rotation_;
    t.width = std::abs(justified_width * map_.ax);
    t.h_align = text_h_align_, t.v_align = text_v_align_;
    t.color = Color(text_color_);
    t.effects = text_effects_;
    t.mode = ModeOf(writing_mode_);
    for (Canvas* c : canvases_) c->Draw(t);
  }

  bool Gdp(const GemRecord& r) {
    const auto& p = r.points;
    auto point = [&](std::size_t i) { return WordAt(p, i); };
    auto integer = [&](std::size_t i) { return WordAt(r.integers, i); };
    // Radii are in units across; a circle is round on the page.
    auto across = [&](int units) { return std::abs(units * map_.ax); };
    auto up = [&](int units) { return std::abs(units * map_.ay); };
    switch (r.sub_opcode) {
      case gdp::kBar:
        Rectangle(point(0), point(1), point(layout::kSecondCornerX), point(layout::kSecondCornerX + 1), false, true);
        return true;
      case gdp::kArc:
      case gdp::kPie: {
        const double radius = across(point(layout::kArcRadius));
        Arc(point(0), point(1), radius, radius, integer(layout::kStartAngle), integer(layout::kEndAngle),
            r.sub_opcode == gdp::kPie);
        return true;
      }
      case gdp::kCircle:
        Ellipse(point(0), point(1), across(point(layout::kCircleRadius)), across(point(layout::kCircleRadius)));
        return true;
      case gdp::kEllipse:
        Ellipse(point(0), point(1), across(point(layout::kEllipseRadiusX)), up(point(layout::kEllipseRadiusY)));
        return true;
      case gdp::kEllipticalArc:
      case gdp::kEllipticalPie:
        Arc(point(0), point(1), across(point(layout::kEllipseRadiusX)), up(point(layout::kEllipseRadiusY)),
            integer(layout::kStartAngle), integer(layout::kEndAngle), r.sub_opcode == gdp::kEllipticalPie);
        return true;
      case gdp::kRoundedRectangle:
      case gdp::kFilledRoundedRectangle:
        Rectangle(point(0), point(1), point(layout::kSecondCornerX), point(layout::kSecondCornerX + 1), true,
                  r.sub_opcode == gdp::kFilledRoundedRectangle);
        return true;
      case gdp::kJustifiedText:
        Text(point(0), point(1), r.integers, layout::kJustifiedTextFirst, point(layout::kSecondCornerX));
        return true;
      default:
        return false;
    }
  }

  bool Escape(const GemRecord& r) {
    if (r.sub_opcode != gem::escape::kBitImage || r.points.size() < 4) return false;
    BitImage image;
    const auto& p = r.points;
    image.x0 = std::min(map_.X(p[0]), map_.X(p[2])), image.x1 = std::max(map_.X(p[0]), map_.X(p[2]));
    image.y0 = std::min(map_.Y(p[1]), map_.Y(p[3])), image.y1 = std::max(map_.Y(p[1]), map_.Y(p[3]));
    for (std::size_t i = gem::escape::kBitImageNameFirst; i < r.integers.size(); ++i) {
      const int c = r.integers[i] & 0xFF;
      if (c == 0) break;
      image.name += static_cast<char>(c);
    }
    // Each image is read once, at its first record, and said once when it
    // cannot be: its pixels go to the canvases then and are not held.
    auto [seen, first] = images_.try_emplace(image.name);
    SeenImage& known = seen->second;
    Picture picture;
    if (first) {
      known.id = static_cast<int>(images_.size()) - 1;
      if (!options_.open_image) {
        known.why = "bit images are not read here";
      } else if (options_.open_image(image.name, picture, known.why)) {
        image.picture = &picture;
        known.read = true;
      }
      if (!known.read) notes_.push_back("the bit image " + image.name + " is not drawn: " + known.why);
    }
    image.id = known.id;
    image.again = known.read && !first;
    image.why = known.why;
    for (Canvas* c : canvases_) c->Draw(image);
    return true;
  }

  struct SeenImage {
    int id = 0;
    bool read = false;
    std::string why;
  };
  std::map<std::string, SeenImage> images_;  // by the name the records give

  const DrawOptions& options_;
  const std::vector<Canvas*>& canvases_;
  Page page_;
  Mapping map_;
  bool identity_ = false;  // the page's coordinates are the file's
  bool first_pass_ = false;
  double units_per_point_ = 1;
  Charset charset_ = Charset::kCodePage437;
  std::array<Rgb, 256> colors_{};
  int line_type_ = gem::line_type::kSolid, line_width_ = 1, line_color_ = gem::color::kBlack;
  int line_begin_ = gem::line_end::kSquare, line_end_ = gem::line_end::kSquare;
  std::uint16_t user_pattern_ = 0xFFFF;
  int marker_type_ = gem::marker::kAsterisk, marker_height_ = 0, marker_color_ = gem::color::kBlack;
  double text_size_ = 1, text_rotation_ = 0;
  int text_color_ = gem::color::kBlack, text_h_align_ = 0, text_v_align_ = 0, text_effects_ = 0;
  int fill_interior_ = gem::interior::kHollow, fill_style_ = 1, fill_color_ = gem::color::kBlack;
  bool perimeter_ = true;
  int writing_mode_ = gem::writing_mode::kReplace;
  Shape shape_, area_;
  Stroke stroke_;
  bool stroke_made_ = false;
  std::vector<double> points_;
  std::vector<std::string> notes_;
};

}  // namespace

std::string TextToUtf8(const std::vector<std::int16_t>& chars, std::size_t first, Charset charset) {
  const auto& high = charset == Charset::kAtariSt ? formats::charset::kAtariSt : formats::charset::kCodePage437;
  std::string out;
  for (std::size_t i = first; i < chars.size(); ++i) {
    const unsigned byte = static_cast<unsigned>(chars[i]) & 0xFF;
    // Control bytes are no characters: the replacement character shows
    // where one stood.
    const unsigned c = byte < 0x20 || byte == 0x7F ? 0xFFFD : byte < 0x80 ? byte : high[byte - 0x80];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

DrawResult DrawMetafile(std::istream& in, const DrawOptions& options, const std::vector<Canvas*>& canvases) {
  DrawResult result;
  GemReader reader(in);
  GemHeader header;
  if (!reader.ReadHeader(header)) {
    result.error = reader.error();
    return result;
  }
  Interpreter drawing(header, in, options, canvases);
  // A first pass for the records' own rectangle left `in` where they
  // begin: what the reader had read ahead is dropped.
  if (drawing.first_pass()) reader.SkipHeader(header);
  for (Canvas* c : canvases) c->Begin(drawing.page());
  result.drawn = true;
  GemRecord record;
  while (reader.Next(record))
    if (!drawing.Draw(record)) ++result.skipped[record.opcode];
  result.records = reader.records();
  result.ok = reader.error().empty();
  result.error = reader.error();
  result.notes = std::move(drawing.notes());
  for (Canvas* c : canvases) c->End(result);
  return result;
}

}  // namespace view
