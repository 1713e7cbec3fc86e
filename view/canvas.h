// What a metafile's records come to once they are read: shapes, texts and
// images on a page, their attributes resolved and their coordinates those
// of the page (y growing downward). The SVG drawing and the index's
// thumbnail are both made from these, so that a thumbnail is its drawing
// made small.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace view {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kWhite{255, 255, 255};

// RGB pixels, row after row: an image to show.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, white at first
  void Reset(int w, int h) {
    width = w, height = h;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 255);
  }
};

// How a shape's colour meets what is under it.
enum class Mode { kReplace, kTransparent, kXor, kReverseTransparent };

struct Page {
  double x = 0, y = 0;              // the page's top left: a raster file's own coordinates are kept
  double width = 1, height = 1;
  double width_mm = 0, height_mm = 0;  // its size on paper; 0 when the file does not say
  double pixel = 1;                 // the size of a device pixel: a line of width 1, a pattern's dot
};

struct Stroke {
  Rgb color;
  double width = 1;
  std::uint16_t pattern = 0xFFFF;  // a bit for each pixel along the line, high bit first
  bool round = false;              // round ends and joins
  Mode mode = Mode::kReplace;
  bool operator==(const Stroke&) const = default;
};

namespace fill {
// Hollow is a pattern of no dots: in replace mode it paints the
// background, and in transparent mode nothing.
enum class Kind { kHollow, kSolid, kPattern, kHatch };
}

struct Fill {
  Rgb color;
  fill::Kind kind = fill::Kind::kSolid;
  int style = 1;  // of a pattern or a hatch
  Mode mode = Mode::kReplace;
  Rgb background = kWhite;  // under a pattern's clear dots in replace mode
  bool operator==(const Fill&) const = default;
};

// Part of an ellipse, from angle a0 to a1 (radians, counterclockwise as
// the page shows it; a1 > a0, and a1 - a0 = 2 pi for the whole of it).
struct EllipseArc {
  double cx = 0, cy = 0, rx = 0, ry = 0, a0 = 0, a1 = 0;
  bool pie = false;  // closed through the centre
  bool Whole() const { return a1 - a0 >= 6.283185307179586 - 1e-9; }
};

// A shape is its points, or an arc that each canvas draws as finely as it
// needs (an SVG exactly, a thumbnail by its own pixels).
struct Shape {
  std::vector<double> xy;  // x, y, x, y, ... on the page
  // Or, for a line of a file whose coordinates are the page's own, the
  // record's points as they are (xy is then empty): an SVG writes them
  // as they came.
  const std::vector<std::int16_t>* raw = nullptr;
  bool is_arc = false;
  EllipseArc arc;
  bool closed = false;
  bool stroked = false, filled = false;
  Stroke stroke;
  Fill fill;
};

struct TextRun {
  double x = 0, y = 0;   // the reference point
  std::string text;      // UTF-8
  double size = 1;       // the em, on the page
  double rotation = 0;   // degrees, counterclockwise
  double width = 0;      // a justified text's width; 0: its own
  int h_align = 0;       // 0 left, 1 centre, 2 right
  int v_align = 0;       // 0 baseline, 1 half, 2 ascent, 3 bottom, 4 descent, 5 top
  Rgb color;
  int effects = 0;       // formats::gem::text_effect bits
  Mode mode = Mode::kTransparent;
};

// The advance of a character of the monospace face text is drawn in, in
// ems: what a text's width and a justified text's spacing are reckoned
// from.
inline constexpr double kMonospaceAdvance = 0.6;

// The characters of a text: its UTF-8 sequences' lead bytes.
inline std::size_t CodePoints(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A metafile's records may name one image many times: it is read once,
// and each canvas keeps what it needs of it by its `id` (the SVG one
// embedded copy, the thumbnail a small one).
struct BitImage {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle on the page
  std::string name;                       // as the record gives it
  int id = 0;                             // the same for each record of one image of the metafile
  // Its pixels, the first time it is drawn; nullptr when it could not be
  // read, or when `again`.
  const Picture* picture = nullptr;
  bool again = false;                     // drawn before with this id: the canvas has what it kept of it
  std::string why;                        // why it could not be read
};

struct DrawResult {
  bool ok = false;
  bool drawn = false;                // the header was read and the drawing begun
  std::string error;                 // what is wrong, when not ok
  long long records = 0;
  std::map<int, long long> skipped;  // opcode: how many records passed over
  std::vector<std::string> notes;    // what was drawn in place of something (a missing image)
};

// The points of an arc (with its centre first for a pie), within
// `tolerance` of the curve.
void FlattenArc(const EllipseArc& arc, double tolerance, std::vector<double>& xy);

// Where the drawing goes. Shapes come in the order the file draws them.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void Begin(const Page& page) = 0;
  virtual void Draw(const Shape& shape) = 0;
  virtual void Draw(const TextRun& text) = 0;
  virtual void Draw(const BitImage& image) = 0;
  // What follows is cut to the rectangle, or no longer cut.
  virtual void Clip(bool on, double x0, double y0, double x1, double y1) = 0;
  virtual void End(const DrawResult& result) = 0;
};

}  // namespace view
