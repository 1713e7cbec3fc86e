#include "view/svg_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <cstdio>
#include <ostream>

#include "formats/gem.h"

namespace view {
namespace {

namespace gem = formats::gem;
namespace op = gem::opcode;
namespace gdp = gem::gdp;
namespace layout = gem::layout;


// A word of a record's vertices or integers; 0 past the count it has.
int WordAt(const std::vector<std::int16_t>& words, std::size_t i) { return i < words.size() ? words[i] : 0; }

struct State {
  std::array<std::array<int, 3>, 256> colors{};
  int line_type = gem::line_type::kSolid, line_width = 1, line_color = gem::color::kBlack, line_begin = gem::line_end::kSquare,
      line_end = gem::line_end::kSquare;
  int marker_type = gem::marker::kAsterisk, marker_height = 0, marker_color = gem::color::kBlack;
  int text_height = 0, text_rotation = 0, text_color = gem::color::kBlack, text_h_align = 0, text_v_align = 0;
  int fill_interior = gem::interior::kHollow, fill_style = 1, fill_color = gem::color::kBlack;
  bool perimeter = true;
  int writing_mode = gem::writing_mode::kReplace;
};

class Drawing {
 public:
  Drawing(const GemHeader& h, Bounds bounds, std::ostream& out) : h_(h), bounds_(bounds), out_(out) {
    for (std::size_t i = 0; i < s_.colors.size(); ++i) s_.colors[i] = gem::kDefaultColors[i % gem::kDefaultColors.size()];
    hairline_ = HairlineWidth(bounds);
    flip_ = h.coordinates != gem::kRasterCoordinates;  // normalized coordinates grow upwards
  }

  void Begin() {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ViewBounds(x0, y0, x1, y1);
    double top = flip_ ? -y1 : y0;
    double width = std::max(1, x1 - x0), height = std::max(1, y1 - y0);
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << x0 - hairline_ << ' ' << top - hairline_ << ' '
         << width + 2 * hairline_ << ' ' << height + 2 * hairline_ << '"';
    if (h_.page_width > 0 && h_.page_height > 0)
      out_ << " width=\"" << h_.page_width / 10.0 << "mm\" height=\"" << h_.page_height / 10.0 << "mm\"";
    out_ << " preserveAspectRatio=\"xMidYMid meet\">\n"
         << "<rect x=\"" << x0 - hairline_ << "\" y=\"" << top - hairline_ << "\" width=\"" << width + 2 * hairline_
         << "\" height=\"" << height + 2 * hairline_ << "\" fill=\"white\"/>\n";
  }

  void End(const SvgResult& r) {
    CloseGroup();
    if (!r.skipped.empty()) {
      out_ << "<!-- records not drawn:";
      for (auto [opcode, count] : r.skipped) out_ << " opcode " << opcode << " (" << count << ")";
      out_ << " -->\n";
    }
    if (!r.ok) out_ << "<!-- the drawing ends here: " << r.error << " -->\n";
    out_ << "</svg>\n";
  }

  // False for a record this drawing passes over.
  bool Draw(const GemRecord& r) {
    const auto& p = r.points;
    const auto& in = r.integers;
    auto point = [&](std::size_t i) { return WordAt(p, i); };
    auto integer = [&](std::size_t i) { return WordAt(in, i); };
    switch (r.opcode) {
      case op::kPolyline:
        Polyline(p, false);
        return true;
      case op::kFilledArea:
        Polyline(p, true);
        return true;
      case op::kPolymarker:
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) Marker(p[i], p[i + 1]);
        return true;
      case op::kText:
        Text(point(0), point(1), in, 0);
        return true;
      case op::kGdp:
        return Gdp(r);
      case op::kTextHeight:
        s_.text_height = point(1);
        return true;
      case op::kTextRotation:
        s_.text_rotation = integer(0);
        return true;
      case op::kColorRepresentation:
        if (integer(0) >= 0 && integer(0) < 256)
          s_.colors[static_cast<std::size_t>(integer(0))] = {Level(integer(1)), Level(integer(2)), Level(integer(3))};
        return true;
      case op::kLineType:
        s_.line_type = integer(0);
        return true;
      case op::kLineWidth:
        s_.line_width = point(0);
        return true;
      case op::kLineColor:
        s_.line_color = integer(0);
        return true;
      case op::kMarkerType:
        s_.marker_type = integer(0);
        return true;
      case op::kMarkerHeight:
        s_.marker_height = point(1);
        return true;
      case op::kMarkerColor:
        s_.marker_color = integer(0);
        return true;
      case op::kTextFont:
        return true;  // one face is drawn for all
      case op::kTextColor:
        s_.text_color = integer(0);
        return true;
      case op::kFillInterior:
        s_.fill_interior = integer(0);
        return true;
      case op::kFillStyle:
        s_.fill_style = integer(0);
        return true;
      case op::kFillColor:
        s_.fill_color = integer(0);
        return true;
      case op::kWritingMode:
        s_.writing_mode = integer(0);
        return true;
      case op::kTextAlignment:
        s_.text_h_align = integer(0);
        s_.text_v_align = integer(1);
        return true;
      case op::kFillPerimeter:
        s_.perimeter = integer(0) != gem::kPerimeterOff;
        return true;
      case op::kLineEnds:
        s_.line_begin = integer(0);
        s_.line_end = integer(1);
        return true;
      default:
        return false;
    }
  }

 private:
  void ViewBounds(int& x0, int& y0, int& x1, int& y1) const {
    x0 = bounds_.x0, y0 = bounds_.y0, x1 = bounds_.x1, y1 = bounds_.y1;
  }

  static int Level(int thousandths) { return std::clamp(thousandths, 0, gem::kFullLevel) * 255 / gem::kFullLevel; }

  std::string Color(int index) const {
    const auto& c = s_.colors[static_cast<std::size_t>(index & 0xFF)];
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
  }

  int Y(int y) const { return flip_ ? -y : y; }
  double Width(int width) const { return std::max<double>(width, hairline_); }

  // The line attributes as SVG presentation attributes.
  void LineStyle(int color) {
    out_ << " stroke=\"" << Color(color) << "\" stroke-width=\"" << Width(s_.line_width) << '"';
    out_ << " stroke-linecap=\"" << (s_.line_begin == gem::line_end::kRounded ? "round" : "butt") << '"';
    out_ << " stroke-linejoin=\"round\"";
    double w = Width(s_.line_width);
    switch (s_.line_type) {
      case gem::line_type::kLongDash: out_ << " stroke-dasharray=\"" << 12 * w << ' ' << 4 * w << '"'; break;
      case gem::line_type::kDot: out_ << " stroke-dasharray=\"" << w << ' ' << 3 * w << '"'; break;
      case gem::line_type::kDashDot: out_ << " stroke-dasharray=\"" << 8 * w << ' ' << 3 * w << ' ' << w << ' ' << 3 * w << '"'; break;
      case gem::line_type::kDash: out_ << " stroke-dasharray=\"" << 6 * w << ' ' << 4 * w << '"'; break;
      case gem::line_type::kDashDotDot: out_ << " stroke-dasharray=\"" << 8 * w << ' ' << 3 * w << ' ' << w << ' ' << 3 * w << ' ' << w << ' ' << 3 * w << '"'; break;
      default: break;
    }
    if (s_.writing_mode == gem::writing_mode::kXor) out_ << " style=\"mix-blend-mode:difference\"";
  }

  void FillStyle() {
    // Hollow fills draw nothing inside; patterns and hatches are shown as
    // a lighter solid of their colour, which SVG can hold without
    // definitions for every style.
    if (s_.fill_interior == gem::interior::kHollow) {
      out_ << " fill=\"none\"";
    } else {
      out_ << " fill=\"" << Color(s_.fill_color) << '"';
      if (s_.fill_interior >= gem::interior::kPattern) out_ << " fill-opacity=\"0.5\"";
    }
    if (s_.perimeter || s_.fill_interior == gem::interior::kHollow) {
      out_ << " stroke=\"" << Color(s_.fill_color) << "\" stroke-width=\"" << hairline_ << '"';
    }
  }

  void Points(const std::vector<std::int16_t>& p) {
    out_ << " points=\"";
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) out_ << (i ? " " : "") << p[i] << ',' << Y(p[i + 1]);
    out_ << '"';
  }

  // Polylines of one style share a group that holds the style, so that
  // each is only its points: the SVG of a large plot stays near the size
  // of its coordinates as text.
  struct LineKey {
    int type, width, color, begin, mode;
    bool operator==(const LineKey&) const = default;
  };

  // Polylines' text waits in pending_; whatever else is written comes
  // after CloseGroup, which writes it out first.
  void Flush() {
    out_.write(pending_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

  void CloseGroup() {
    Flush();
    if (group_open_) out_ << "</g>\n";
    group_open_ = false;
  }

  void Polyline(const std::vector<std::int16_t>& p, bool filled) {
    if (p.size() < 4) return;
    if (filled) {
      CloseGroup();
      out_ << "<polygon";
      Points(p);
      FillStyle();
      out_ << "/>\n";
      return;
    }
    LineKey key{s_.line_type, s_.line_width, s_.line_color, s_.line_begin, s_.writing_mode};
    if (!group_open_ || !(key == group_key_)) {
      CloseGroup();
      out_ << "<g fill=\"none\"";
      LineStyle(s_.line_color);
      out_ << ">\n";
      group_open_ = true;
      group_key_ = key;
    }
    // The points as text, gathered for one write of many records: room
    // for the longest point, checked before each.
    constexpr std::string_view kOpen = "<polyline points=\"", kClose = "\"/>\n";
    constexpr std::size_t kPointText = 2 * 7 + 2;
    auto put = [&](std::string_view v) {
      if (used_ + v.size() > pending_.size()) Flush();
      std::memcpy(pending_.data() + used_, v.data(), v.size());
      used_ += v.size();
    };
    put(kOpen);
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
      if (used_ + kPointText > pending_.size()) Flush();
      char* at = pending_.data() + used_;
      char* const limit = pending_.data() + pending_.size();
      if (i) *at++ = ' ';
      at = std::to_chars(at, limit, p[i]).ptr;
      *at++ = ',';
      at = std::to_chars(at, limit, Y(p[i + 1])).ptr;
      used_ = static_cast<std::size_t>(at - pending_.data());
    }
    put(kClose);
  }

  void Marker(int x, int y) {
    CloseGroup();
    double r = std::max<double>(s_.marker_height / 2.0, 2 * hairline_);
    double cy = Y(y);
    std::string c = Color(s_.marker_color);
    out_ << "<path fill=\"none\" stroke=\"" << c << "\" stroke-width=\"" << hairline_ << "\" d=\"";
    switch (s_.marker_type) {
      case gem::marker::kDot: out_ << "M" << x - hairline_ << ' ' << cy << "h" << 2 * hairline_; break;  // a dot
      case gem::marker::kPlus: out_ << "M" << x - r << ' ' << cy << "h" << 2 * r << "M" << x << ' ' << cy - r << "v" << 2 * r; break;
      case gem::marker::kSquare: out_ << "M" << x - r << ' ' << cy - r << "h" << 2 * r << "v" << 2 * r << "h" << -2 * r << "z"; break;
      case gem::marker::kDiagonalCross: out_ << "M" << x - r << ' ' << cy - r << "l" << 2 * r << ' ' << 2 * r << "M" << x - r << ' ' << cy + r << "l" << 2 * r << ' ' << -2 * r; break;
      case gem::marker::kDiamond: out_ << "M" << x << ' ' << cy - r << "l" << r << ' ' << r << "l" << -r << ' ' << r << "l" << -r << ' ' << -r << "z"; break;
      default:  // an asterisk
        out_ << "M" << x - r << ' ' << cy << "h" << 2 * r << "M" << x << ' ' << cy - r << "v" << 2 * r << "M" << x - r
             << ' ' << cy - r << "l" << 2 * r << ' ' << 2 * r << "M" << x - r << ' ' << cy + r << "l" << 2 * r << ' '
             << -2 * r;
    }
    out_ << "\"/>\n";
  }

  void Text(int x, int y, const std::vector<std::int16_t>& chars, std::size_t first) {
    CloseGroup();
    static constexpr std::array<const char*, 3> kAnchor{"start", "middle", "end"};
    static constexpr std::array<const char*, 6> kBaseline{"alphabetic", "central", "text-before-edge",
                                                         "text-after-edge", "text-after-edge", "text-before-edge"};
    double height = std::max<double>(s_.text_height, 10 * hairline_);
    out_ << "<text x=\"" << x << "\" y=\"" << Y(y) << "\" font-family=\"monospace\" font-size=\"" << height
         << "\" fill=\"" << Color(s_.text_color) << "\" text-anchor=\""
         << kAnchor[static_cast<std::size_t>(std::clamp(s_.text_h_align, 0, 2))] << "\" dominant-baseline=\""
         << kBaseline[static_cast<std::size_t>(std::clamp(s_.text_v_align, 0, 5))] << '"';
    if (s_.text_rotation != 0)
      out_ << " transform=\"rotate(" << -s_.text_rotation / 10.0 << ' ' << x << ' ' << Y(y) << ")\"";
    out_ << " xml:space=\"preserve\">";
    for (std::size_t i = first; i < chars.size(); ++i) {
      int c = chars[i] & 0xFF;
      if (c == '<') out_ << "&lt;";
      else if (c == '&') out_ << "&amp;";
      else if (c == '>') out_ << "&gt;";
      else if (c >= 0x20 && c < 0x7F) out_ << static_cast<char>(c);
      else if (c >= 0xA0) out_ << "&#" << c << ';';  // Latin-1 above, as characters
      else out_ << '?';
    }
    out_ << "</text>\n";
  }

  // An arc from `begin` to `end` tenths of a degree, counterclockwise, of
  // the ellipse around (cx, cy); closed to the centre for a pie.
  void Arc(int cx, int cy, int rx, int ry, int begin, int end, bool pie) {
    CloseGroup();
    const double kPi = 3.14159265358979323846;
    double a0 = begin / 10.0 * kPi / 180, a1 = end / 10.0 * kPi / 180;
    if (a1 <= a0) a1 += 2 * kPi;
    // Counterclockwise as the page shows it: up is minus in SVG.
    double x0 = cx + rx * std::cos(a0), y0 = Y(cy) - ry * std::sin(a0);
    double x1 = cx + rx * std::cos(a1), y1 = Y(cy) - ry * std::sin(a1);
    int large = a1 - a0 > kPi ? 1 : 0;
    out_ << "<path d=\"";
    if (pie) out_ << "M" << cx << ' ' << Y(cy) << "L";
    else out_ << "M";
    out_ << x0 << ' ' << y0 << "A" << rx << ' ' << ry << " 0 " << large << " 0 " << x1 << ' ' << y1;
    if (pie) out_ << "Z";
    out_ << '"';
    if (pie) FillStyle();
    else {
      out_ << " fill=\"none\"";
      LineStyle(s_.line_color);
    }
    out_ << "/>\n";
  }

  void Ellipse(int cx, int cy, int rx, int ry) {
    CloseGroup();
    out_ << "<ellipse cx=\"" << cx << "\" cy=\"" << Y(cy) << "\" rx=\"" << std::abs(rx) << "\" ry=\"" << std::abs(ry)
         << '"';
    FillStyle();
    out_ << "/>\n";
  }

  void Rectangle(int x0, int y0, int x1, int y1, bool rounded, bool filled) {
    CloseGroup();
    double top = std::min(Y(y0), Y(y1)), height = std::abs(Y(y1) - Y(y0));
    out_ << "<rect x=\"" << std::min(x0, x1) << "\" y=\"" << top << "\" width=\"" << std::abs(x1 - x0)
         << "\" height=\"" << height << '"';
    if (rounded) {
      double r = std::min(std::abs(x1 - x0), static_cast<int>(height)) / 8.0;
      out_ << " rx=\"" << r << "\" ry=\"" << r << '"';
    }
    if (filled) {
      FillStyle();
    } else {
      out_ << " fill=\"none\"";
      LineStyle(s_.line_color);
    }
    out_ << "/>\n";
  }

  bool Gdp(const GemRecord& r) {
    const auto& p = r.points;
    const auto& in = r.integers;
    auto point = [&](std::size_t i) { return WordAt(p, i); };
    auto integer = [&](std::size_t i) { return WordAt(in, i); };
    switch (r.sub_opcode) {
      case gdp::kBar:
        Rectangle(point(0), point(1), point(layout::kSecondCornerX), point(layout::kSecondCornerX + 1), false, true);
        return true;
      case gdp::kArc:
      case gdp::kPie:
        Arc(point(0), point(1), point(layout::kArcRadius), point(layout::kArcRadius), integer(layout::kStartAngle),
            integer(layout::kEndAngle), r.sub_opcode == gdp::kPie);
        return true;
      case gdp::kCircle:
        Ellipse(point(0), point(1), point(layout::kCircleRadius), point(layout::kCircleRadius));
        return true;
      case gdp::kEllipse:
        Ellipse(point(0), point(1), point(layout::kEllipseRadiusX), point(layout::kEllipseRadiusY));
        return true;
      case gdp::kEllipticalArc:
      case gdp::kEllipticalPie:
        Arc(point(0), point(1), point(layout::kEllipseRadiusX), point(layout::kEllipseRadiusY), integer(layout::kStartAngle),
            integer(layout::kEndAngle), r.sub_opcode == gdp::kEllipticalPie);
        return true;
      case gdp::kRoundedRectangle:
      case gdp::kFilledRoundedRectangle:
        Rectangle(point(0), point(1), point(layout::kSecondCornerX), point(layout::kSecondCornerX + 1), true,
                  r.sub_opcode == gdp::kFilledRoundedRectangle);
        return true;
      case gdp::kJustifiedText:
        Text(point(0), point(1), in, layout::kJustifiedTextFirst);
        return true;
      default:
        return false;
    }
  }

  const GemHeader& h_;
  Bounds bounds_;
  std::ostream& out_;
  State s_;
  double hairline_ = 1;
  bool flip_ = false;
  bool group_open_ = false;
  LineKey group_key_{};
  std::vector<char> pending_ = std::vector<char>(256 * 1024);
  std::size_t used_ = 0;
};

}  // namespace

double HairlineWidth(const Bounds& b) { return std::max(1.0, std::max(b.x1 - b.x0, b.y1 - b.y0) / 1000.0); }

SvgResult WriteSvg(std::istream& in, std::ostream& out) {
  SvgResult result;
  GemReader reader(in);
  GemHeader header;
  if (!reader.ReadHeader(header)) {
    result.error = reader.error();
    return result;
  }
  Drawing drawing(header, DrawingBounds(header, in), out);
  reader.SkipHeader(header);
  drawing.Begin();
  result.drawn = true;
  GemRecord record;
  while (reader.Next(record))
    if (!drawing.Draw(record)) ++result.skipped[record.opcode];
  result.records = reader.records();
  result.ok = reader.error().empty();
  result.error = reader.error();
  drawing.End(result);
  return result;
}

}  // namespace view
