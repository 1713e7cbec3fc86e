/*
 * Turns the interpreter's calls into SVG text as they come: Begin writes the header and a white
 * ground, Draw and Clip add elements, and End closes what is still open. Open polylines gather in
 * a buffer of State, while nearly everything else goes straight to the stream, so the buffer has
 * to be emptied before each direct write; CloseGroup does this at the start of the other calls.
 * Patterns and bit images are defined once and then referred to by id. Begin must come first,
 * since its page gives the pixel size that dashes, patterns and frames are measured in.
 */
#include "view/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <tuple>

#include "formats/gem.h"
#include "view/fill_patterns.h"
#include "view/png_writer.h"

namespace view {
namespace {

namespace effect = formats::gem::text_effect;

// The # sign, six digits and the closing zero fill the eight bytes exactly.
std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// A number as SVG reads it: an integer as one, else two decimals at most.
char* PutNumber(char* at, char* limit, double v) {
  // The range keeps the cast within what an int holds; outside it the conversion would be
  // undefined. A NaN fails both comparisons and is not cast either.
  if (v > -1e9 && v < 1e9) {
    const int whole = static_cast<int>(v);
    if (whole == v) return std::to_chars(at, limit, whole).ptr;
  }
  // Two decimals are written, then zeros cut from the end, then a bare point: 2.50 becomes 2.5,
  // and 2.999 becomes 3.00 and then 3. The point stops the loop, so zeros before it stay.
  char* end = std::to_chars(at, limit, v, std::chars_format::fixed, 2).ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  if (end - at == 2 && at[0] == '-' && at[1] == '0') return at + 1;  // -0.001 is 0
  return end;
}

// A record's own coordinate.
char* PutNumber(char* at, char* limit, std::int16_t v) { return std::to_chars(at, limit, v).ptr; }

// to_chars writes no closing zero, so the string is built from the two pointers.
std::string Number(double v) {
  char text[40];
  return std::string(text, PutNumber(text, text + sizeof text, v));
}

// The quote is escaped as well, so the result can stand in an attribute. Other bytes pass
// unchanged, so the text must already be UTF-8, as the header declares.
std::string Xml(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Three bytes become four digits of six bits each. Bytes lacking at the end count as 0 and their
// digits are written as =: the single byte 65 gives QQ==.
std::string Base64(const std::string& bytes) {
  constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Through unsigned char, because a plain char may be negative above 127 and would then set the
    // bits of its neighbours in v.
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const unsigned v = a << 16 | b << 8 | c;
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// XOR with black on white is exact as a difference with white: black
// turns white and white black.
constexpr std::string_view kDifference = " style=\"mix-blend-mode:difference\"";

}  // namespace

struct SvgCanvas::State {
  explicit State(std::ostream& o) : out(o) {}
  std::ostream& out;
  std::string mark;  // said in a comment at the top
  Page page;
  // Polylines of one stroke share a group that holds the stroke, so that
  // each is only its points: the SVG of a large plot stays near the size
  // of its coordinates as text. Their text waits in pending.
  bool group_open = false;
  // Means something only while group_open is true.
  Stroke group_stroke;
  std::vector<char> pending = std::vector<char>(256 * 1024);
  std::size_t used = 0;
  bool clip_open = false;
  // Counts up over the whole drawing and is never set back, so each clip path gets an id of its
  // own.
  int clips = 0;
  // The key leaves out the page's pixel size, which also shapes a pattern, so a canvas serves a
  // single page.
  std::map<std::tuple<int, int, int, int, int>, std::string> patterns;  // fill: its pattern's id

  void Flush() {
    out.write(pending.data(), static_cast<std::streamsize>(used));
    used = 0;
  }
  // The waiting polylines belong inside the group, so they are written before its end tag. With no
  // group open it still empties the buffer, which callers rely on before they write to out.
  void CloseGroup() {
    Flush();
    if (group_open) out << "</g>\n";
    group_open = false;
  }
  void Put(std::string_view v) {
    if (used + v.size() > pending.size()) Flush();
    // Text longer than the whole buffer also failed the test above, so the buffer has just been
    // flushed and the order of the output holds.
    if (v.size() > pending.size()) {
      out.write(v.data(), static_cast<std::streamsize>(v.size()));
      return;
    }
    std::memcpy(pending.data() + used, v.data(), v.size());
    used += v.size();
  }
  // Points as text, gathered for one write of many records: room for the
  // longest point, checked before each.
  template <typename Number>
  void PutPoints(const std::vector<Number>& xy) {
    // 24 characters for each of the two numbers, and one each for the space and the comma: 50
    // bytes.
    constexpr std::size_t kPointText = 2 * 24 + 2;
    // Values are taken in pairs: a last one without a partner is dropped, and an empty list writes
    // nothing.
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
      if (used + kPointText > pending.size()) Flush();
      char* at = pending.data() + used;
      char* const limit = pending.data() + pending.size();
      if (i) *at++ = ' ';
      // The element type picks the PutNumber overload: a record's 16-bit coordinates are written
      // as integers at once, doubles are rounded. Number is the template's type here and not the
      // function of that name.
      at = PutNumber(at, limit, xy[i]);
      *at++ = ',';
      at = PutNumber(at, limit, xy[i + 1]);
      used = static_cast<std::size_t>(at - pending.data());
    }
  }

  // The stroke as presentation attributes; false when it draws nothing.
  bool StrokeAttributes(const Stroke& s, std::string& a) const {
    // Both tests that can refuse the stroke come before anything is added, so the caller's string
    // is untouched when this returns false.
    const std::uint16_t pattern = DrawnPattern(s);
    if (pattern == 0) return false;
    const bool xor_mode = s.mode == Mode::kXor;
    if (xor_mode && s.color == kWhite) return false;  // XOR with white changes nothing
    // In XOR mode the stroke's own colour is dropped: white under the difference blend turns each
    // channel into 255 minus what lies below.
    a += " stroke=\"" + (xor_mode ? std::string("#ffffff") : Hex(s.color)) + "\" stroke-width=\"" + Number(s.width) + '"';
    a += s.round ? " stroke-linecap=\"round\" stroke-linejoin=\"round\"" : " stroke-linejoin=\"round\"";
    if (pattern != 0xFFFF) {
      // The pattern's runs from a set bit that follows a clear one: on,
      // off, on, off..., ending off.
      auto bit_at = [&](int i) { return (pattern & (0x8000 >> ((i + 16) % 16))) != 0; };
      // The search ends because the pattern is neither 0 nor 0xFFFF here, so going round the 16
      // bits some set bit follows a clear one. The 16 added in bit_at lets it look at position -1,
      // which is the last bit.
      int start = 0;
      while (!(bit_at(start) && !bit_at(start - 1))) ++start;
      std::string dashes;
      int run = 0;
      bool on = true;
      for (int i = 0; i < 16; ++i) {
        const bool bit = bit_at(start + i);
        // Each change of bit closes a run, whose length in dots is scaled to page units.
        if (bit != on) {
          if (!dashes.empty()) dashes += ' ';
          dashes += Number(run * page.pixel);
          run = 0;
          on = bit;
        }
        ++run;
      }
      if (!dashes.empty()) dashes += ' ';
      // The last run is the clear one just before start, so the list has an even number of
      // lengths. SVG repeats an odd list to make it even, which would swap on and off the second
      // time.
      dashes += Number(run * page.pixel);
      a += " stroke-dasharray=\"" + dashes + '"';
      // Moves the dashes back to where the pattern has them. 0x0FF0 has start 4 and runs of 8 on
      // and 8 off; an offset of -4 makes the line begin with 4 dots off, as the pattern does.
      if (start) a += " stroke-dashoffset=\"" + Number(-start * page.pixel) + '"';
    }
    if (xor_mode) a += kDifference;
    return true;
  }

  // The fill as presentation attributes: "none" when it paints nothing.
  std::string FillAttribute(const Fill& f, bool& xor_mode) {
    // Set before the early returns, so the caller has it whatever text comes back.
    xor_mode = f.mode == Mode::kXor;
    const Tile tile = DotsOf(f);
    const double density = TileDensity(tile);
    const bool opaque = f.mode == Mode::kReplace;
    if (xor_mode && f.color == kWhite) return "none";
    const Rgb ink = xor_mode ? kWhite : f.color;
    // A full or an empty tile needs no pattern element. An empty one still paints in replace mode,
    // where the clear dots take the background colour.
    if (density == 1) return Hex(ink);
    if (density == 0) return opaque ? Hex(f.background) : "none";
    // Uses the ink as drawn and not the fill's colour, so XOR fills that differ only in colour
    // share a pattern. The -1 cannot be a packed colour, so it marks a fill without background.
    auto key = std::make_tuple(static_cast<int>(f.kind), f.style, (ink.r << 16) | (ink.g << 8) | ink.b,
                               static_cast<int>(f.mode), opaque ? (f.background.r << 16) | (f.background.g << 8) | f.background.b : -1);
    auto found = patterns.find(key);
    if (found != patterns.end()) return "url(#" + found->second + ")";
    // Entries are never removed, so the size before the insertion is an unused number: p0, p1 and
    // so on.
    const std::string id = "p" + std::to_string(patterns.size());
    patterns.emplace(key, id);
    // The tile is 16 dots square, a dot being one page pixel. User space units fix it to the page
    // and not to the shape, so the dots of neighbouring shapes line up.
    const double side = 16 * page.pixel;
    Flush();
    out << "<defs><pattern id=\"" << id << "\" patternUnits=\"userSpaceOnUse\" width=\"" << Number(side) << "\" height=\""
        << Number(side) << "\">";
    if (opaque) out << "<rect width=\"" << Number(side) << "\" height=\"" << Number(side) << "\" fill=\"" << Hex(f.background) << "\"/>";
    out << "<path fill=\"" << Hex(ink) << "\" d=\"";
    // Each row's set bits become one rectangle a run, which keeps the path short: 0xF00F gives two
    // rectangles of 4 dots, at 0 and at 12, and not eight single dots.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16;) {
        if (!(tile[static_cast<std::size_t>(y)] & (0x8000 >> x))) {
          ++x;
          continue;
        }
        int run = 1;
        while (x + run < 16 && (tile[static_cast<std::size_t>(y)] & (0x8000 >> (x + run)))) ++run;
        out << 'M' << Number(x * page.pixel) << ' ' << Number(y * page.pixel) << 'h' << Number(run * page.pixel) << 'v'
            << Number(page.pixel) << 'h' << Number(-run * page.pixel) << 'z';
        x += run;
      }
    out << "\"/></pattern></defs>\n";
    return "url(#" + id + ")";
  }
};

// The canvas owns its State but only refers to the stream, which must outlive it.
SvgCanvas::SvgCanvas(std::ostream& out, std::string mark) : s_(new State(out)) { s_->mark = std::move(mark); }
// Writes nothing: the last waiting text goes out in End.
SvgCanvas::~SvgCanvas() { delete s_; }

void SvgCanvas::Begin(const Page& page) {
  s_->page = page;
  const double m = page.pixel;  // room for a line along the edge
  std::ostream& out = s_->out;
  // The margin is added on both sides, so the size grows by two pixels: a page of 100 by 50 at 0,
  // 0 with a pixel of 1 gets the view box -1 -1 102 52.
  const double x = page.x - m, y = page.y - m, w = page.width + 2 * m, h = page.height + 2 * m;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The mark goes in as it is, so it must not hold two hyphens in a row, which XML forbids inside
  // a comment.
  if (!s_->mark.empty()) out << "<!-- " << s_->mark << " -->\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\""
      << Number(x) << ' ' << Number(y) << ' ' << Number(w) << ' ' << Number(h) << '"';
  // A physical size is given only when both measures are known; without it the viewer fits the
  // view box to its own space.
  if (page.width_mm > 0 && page.height_mm > 0)
    out << " width=\"" << Number(page.width_mm) << "mm\" height=\"" << Number(page.height_mm) << "mm\"";
  out << " preserveAspectRatio=\"xMidYMid meet\">\n"
      << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(w) << "\" height=\"" << Number(h)
      << "\" fill=\"white\"/>\n";
}

void SvgCanvas::Draw(const Shape& shape) {
  State& s = *s_;
  // Only plain open lines can share a group. A fill, a closed outline or an arc is written as an
  // element of its own further down.
  if (shape.stroked && !shape.filled && !shape.closed && !shape.is_arc) {
    if (!s.group_open || !(shape.stroke == s.group_stroke)) {
      std::string a;
      // Returns before the group is closed, so an invisible line does not split a run of equal
      // strokes.
      if (!s.StrokeAttributes(shape.stroke, a)) return;
      s.CloseGroup();
      s.out << "<g fill=\"none\"" << a << ">\n";
      s.group_open = true;
      s.group_stroke = shape.stroke;
    }
    s.Put("<polyline points=\"");
    // When raw is set the points are read from it and xy is not looked at.
    if (shape.raw != nullptr) s.PutPoints(*shape.raw);
    else s.PutPoints(shape.xy);
    s.Put("\"/>\n");
    return;
  }
  s.CloseGroup();
  bool xor_fill = false;
  // Asked before any element is begun, because a new pattern's definition is written to the stream
  // at once.
  const std::string fill = shape.filled ? s.FillAttribute(shape.fill, xor_fill) : "none";
  std::string stroke;
  const bool stroked = shape.stroked && s.StrokeAttributes(shape.stroke, stroke);
  if (fill == "none" && !stroked) return;
  // An XOR fill and its XOR perimeter each blend on their own.
  auto element = [&](const std::string& fill_text, const std::string& stroke_text, bool blend) {
    if (shape.is_arc) {
      const EllipseArc& a = shape.arc;
      // The radii may be negative for a mirrored arc, which SVG does not take. The signed values
      // are still used for the end points, so the mirroring is kept there.
      const double rx = std::abs(a.rx), ry = std::abs(a.ry);
      if (a.Whole() && !a.pie) {
        s.out << "<ellipse cx=\"" << Number(a.cx) << "\" cy=\"" << Number(a.cy) << "\" rx=\"" << Number(rx) << "\" ry=\""
              << Number(ry) << '"';
      } else {
        // Counterclockwise on the page is SVG's negative sweep; a whole
        // turn is two halves, since an arc that ends where it starts is
        // nothing.
        auto at = [&](double t) { return Number(a.cx + a.rx * std::cos(t)) + ' ' + Number(a.cy - a.ry * std::sin(t)); };
        const std::string radii = 'A' + Number(rx) + ' ' + Number(ry) + " 0 ";
        s.out << "<path d=\"";
        // A pie runs from the centre to the start of the arc, along it, and back by the closing Z.
        if (a.pie) s.out << 'M' << Number(a.cx) << ' ' << Number(a.cy) << 'L' << at(a.a0);
        else s.out << 'M' << at(a.a0);
        if (a.Whole()) {
          const double mid = (a.a0 + a.a1) / 2;
          s.out << radii << "1 0 " << at(mid) << radii << "1 0 " << at(a.a1);
        } else {
          // Two arcs of these radii can join the same points; the flag picks the longer one beyond
          // half a turn. From 0 to 4.71 it is 1, from 0 to 1.57 it is 0. This needs a1 to be the
          // larger angle.
          s.out << radii << (a.a1 - a.a0 > 3.141592653589793 ? 1 : 0) << " 0 " << at(a.a1);
        }
        if (a.pie) s.out << 'Z';
        s.out << '"';
      }
    } else {
      s.out << (shape.closed ? "<polygon" : "<polyline") << " points=\"";
      s.PutPoints(shape.xy);
      // PutPoints leaves the points in the buffer, so they are flushed before the closing quote
      // goes straight to the stream.
      s.Flush();
      s.out << '"';
    }
    s.out << " fill=\"" << fill_text << '"';
    if (!stroke_text.empty()) s.out << stroke_text;
    if (blend) s.out << kDifference;
    s.out << "/>\n";
  };
  // With XOR in either part the shape is written twice, fill first, so that the blend of one does
  // not take in the other.
  if (xor_fill || (stroked && shape.stroke.mode == Mode::kXor)) {
    if (fill != "none") element(fill, "", xor_fill);
    // No blend is asked for here, as StrokeAttributes has already put it in the stroke's text.
    if (stroked) element("none", stroke, false);
  } else {
    element(fill, stroke, false);
  }
}

void SvgCanvas::Draw(const TextRun& t) {
  State& s = *s_;
  s.CloseGroup();
  if (t.text.empty()) return;
  static constexpr std::array<const char*, 3> kAnchor{"start", "middle", "end"};
  static constexpr std::array<const char*, 6> kBaseline{"alphabetic", "central", "text-before-edge",
                                                       "text-after-edge", "text-after-edge", "text-before-edge"};
  // Counted in code points and not bytes, since a character beyond ASCII takes several bytes in
  // UTF-8 but one cell on the page.
  const auto n = static_cast<double>(CodePoints(t.text));
  const double natural = n * kMonospaceAdvance * t.size;
  // A width of 0 or less means that none was asked for, and the text keeps its natural one.
  const double width = t.width > 0 ? t.width : natural;
  std::ostream& out = s.out;
  const bool rotated = t.rotation != 0;
  // SVG's positive angles turn clockwise, so the sign is changed: the text's own rotation is
  // counterclockwise.
  if (rotated)
    out << "<g transform=\"rotate(" << Number(-t.rotation) << ' ' << Number(t.x) << ' ' << Number(t.y) << ")\">";
  if (t.mode == Mode::kReplace) {
    // Replace mode paints the characters' cells: a box from the descent
    // to above the capitals, as wide as the text.
    const double left = t.x - width * std::clamp(t.h_align, 0, 2) / 2.0;
    // For text on its baseline the box, one size high, has 0.8 above the line and 0.2 below for
    // the descent.
    double top = t.y - 0.8 * t.size;
    if (t.v_align == 1) top = t.y - 0.5 * t.size;
    else if (t.v_align == 2 || t.v_align == 5) top = t.y;
    else if (t.v_align == 3 || t.v_align == 4) top = t.y - t.size;
    out << "<rect x=\"" << Number(left) << "\" y=\"" << Number(top) << "\" width=\"" << Number(width)
        << "\" height=\"" << Number(t.size) << "\" fill=\"white\"/>";
  }
  const bool xor_mode = t.mode == Mode::kXor;
  out << "<text x=\"" << Number(t.x) << "\" y=\"" << Number(t.y) << "\" font-family=\"monospace\" font-size=\""
      << Number(t.size) << '"';
  const std::string color = xor_mode ? "#ffffff" : Hex(t.color);
  if (t.effects & effect::kOutlined)
    out << " fill=\"none\" stroke=\"" << color << "\" stroke-width=\"" << Number(t.size / 20) << '"';
  else
    out << " fill=\"" << color << '"';
  if (t.effects & effect::kBold) out << " font-weight=\"bold\"";
  if (t.effects & effect::kItalic) out << " font-style=\"italic\"";
  if (t.effects & effect::kUnderlined) out << " text-decoration=\"underline\"";
  if (t.effects & effect::kLight) out << " opacity=\"0.5\"";
  // A justified text is spread to its width by the spacing of its
  // characters, reckoned from the face's fixed advance.
  if (t.width > 0 && n > 1) out << " letter-spacing=\"" << Number((t.width - natural) / (n - 1)) << '"';
  // Both values are clamped, so one outside the tables cannot index past their ends.
  out << " text-anchor=\"" << kAnchor[static_cast<std::size_t>(std::clamp(t.h_align, 0, 2))] << "\" dominant-baseline=\""
      << kBaseline[static_cast<std::size_t>(std::clamp(t.v_align, 0, 5))] << '"';
  if (xor_mode) out << kDifference;
  // Without xml:space, runs of blanks would shrink to one and the text would no longer match the
  // width reckoned from its characters.
  out << " xml:space=\"preserve\">" << Xml(t.text) << "</text>";
  if (rotated) out << "</g>";
  out << '\n';
}

void SvgCanvas::Draw(const BitImage& image) {
  State& s = *s_;
  s.CloseGroup();
  std::ostream& out = s.out;
  // At least one page pixel each way, so that an image scaled to nothing still leaves a mark.
  const double w = std::max(image.x1 - image.x0, s.page.pixel), h = std::max(image.y1 - image.y0, s.page.pixel);
  // Taken from the image and not the record, so later records of the same image find the symbol
  // that the first one wrote.
  const std::string id = "b" + std::to_string(image.id);
  auto place = [&] {
    out << "<use href=\"#" << id << "\" xlink:href=\"#" << id << "\" x=\"" << Number(image.x0) << "\" y=\""
        << Number(image.y0) << "\" width=\"" << Number(w) << "\" height=\"" << Number(h) << "\"/>\n";
  };
  // The image's symbol is already in the output, so the placement is all that is left to write.
  if (image.again) return place();
  if (image.picture == nullptr || image.picture->width == 0) {
    // A frame where the image would be, with its name.
    out << "<g><rect x=\"" << Number(image.x0) << "\" y=\"" << Number(image.y0) << "\" width=\"" << Number(w)
        << "\" height=\"" << Number(h) << "\" fill=\"#f4f4f4\" stroke=\"#888888\" stroke-width=\"" << Number(s.page.pixel)
        << "\" stroke-dasharray=\"" << Number(4 * s.page.pixel) << "\"/><text x=\"" << Number(image.x0 + w / 2)
        << "\" y=\"" << Number(image.y0 + h / 2) << "\" font-family=\"monospace\" font-size=\""
        << Number(std::min(h / 4, 2 * w / (static_cast<double>(image.name.size()) + 8)))
        << "\" fill=\"#666666\" text-anchor=\"middle\" dominant-baseline=\"central\">" << Xml("image " + image.name)
        << "</text></g>\n";
    return;
  }
  std::ostringstream png_bytes;
  PngFormat format;
  format.width = image.picture->width, format.height = image.picture->height;
  PngWriter png(png_bytes, format);
  // Matches the format's defaults, RGB at 8 bits a sample: three bytes a pixel, with no padding
  // between rows.
  const std::size_t row = static_cast<std::size_t>(image.picture->width) * 3;
  for (int y = 0; y < image.picture->height; ++y) png.Row(image.picture->rgb.data() + row * static_cast<std::size_t>(y));
  // Has to come before the bytes are read, since the end of the PNG is written here.
  png.Finish();
  // Embedded once, as a symbol of the image's own pixels that each record
  // of it places and stretches to its rectangle.
  const std::string data = "data:image/png;base64," + Base64(png_bytes.str());
  const std::string pw = std::to_string(image.picture->width), ph = std::to_string(image.picture->height);
  out << "<defs><symbol id=\"" << id << "\" viewBox=\"0 0 " << pw << ' ' << ph
      << "\" preserveAspectRatio=\"none\"><image width=\"" << pw << "\" height=\"" << ph
      << "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" href=\""
      << data << "\" xlink:href=\"" << data << "\"/></symbol></defs>\n";
  place();
}

void SvgCanvas::Clip(bool on, double x0, double y0, double x1, double y1) {
  State& s = *s_;
  // The stroke group lies inside the clip's group, so it is closed first. A new clip then replaces
  // the old one; they never nest.
  s.CloseGroup();
  if (s.clip_open) s.out << "</g>\n";
  s.clip_open = false;
  if (!on) return;
  const std::string id = "c" + std::to_string(s.clips++);
  // The corners may come in either order: the smaller becomes the origin, and the differences are
  // made positive.
  s.out << "<clipPath id=\"" << id << "\"><rect x=\"" << Number(std::min(x0, x1)) << "\" y=\"" << Number(std::min(y0, y1))
        << "\" width=\"" << Number(std::abs(x1 - x0)) << "\" height=\"" << Number(std::abs(y1 - y0))
        << "\"/></clipPath>\n<g clip-path=\"url(#" << id << ")\">\n";
  s.clip_open = true;
}

void SvgCanvas::End(const DrawResult& r) {
  State& s = *s_;
  s.CloseGroup();
  if (s.clip_open) s.out << "</g>\n";
  s.clip_open = false;
  if (!r.skipped.empty()) {
    s.out << "<!-- records not drawn:";
    for (auto [opcode, count] : r.skipped) s.out << " opcode " << opcode << " (" << count << ")";
    s.out << " -->\n";
  }
  if (!r.ok) s.out << "<!-- the drawing ends here: " << r.error << " -->\n";
  // Written whether or not the drawing succeeded, so that one cut short still shows what came
  // before the error.
  s.out << "</svg>\n";
}

DrawResult WriteSvg(std::istream& in, std::ostream& out, const DrawOptions& options, const std::string& mark) {
  SvgCanvas svg(out, mark);
  return DrawMetafile(in, options, {&svg});
}

}  // namespace view
