// Plot files and the GEM metafiles they must give, built from the layout
// of the two formats for the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

using Words = std::vector<std::int16_t>;

class Plot {
 public:
  Plot& Byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  Plot& Word(std::int16_t w) {
    auto bits = static_cast<std::uint16_t>(w);
    return Byte(static_cast<std::uint8_t>(bits & 0xFF)).Byte(static_cast<std::uint8_t>(bits >> 8));
  }
  Plot& Move(std::int16_t x, std::int16_t y) { return Byte(3).Word(x).Word(y); }
  Plot& Draw(std::int16_t x, std::int16_t y) { return Byte(4).Word(x).Word(y); }
  Plot& Pen(std::uint8_t pen) { return Byte(5).Byte(pen); }
  Plot& End() { return Byte(0); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline std::int16_t MetaY(int y) { return static_cast<std::int16_t>(12000 - y); }

// The widths of pens 1 to 16 when no pen width file gives them.
using PenWidths = std::array<int, 16>;
inline constexpr PenWidths kDefaultPenWidths{1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1};

// Header and attribute preamble as written before the extents are known.
inline Words Prologue() {
  return {-1, 14,  101, 2, 0, 0, 0, 11999, 1905, 1905, 0, 11999, 0, 0,  // header
          32, 0,   1,   0, 1,                                          // writing mode
          108, 0,  2,   0, 2, 2,                                       // line ends
          104, 0,  1,   0, 0,                                          // perimeter
          23, 0,   1,   0, 1,                                          // interior
          17, 0,   1,   0, 1,                                          // colour
          15, 0,   1,   0, 1};                                         // line type
}

inline Words Polyline(int x1, int y1, int x2, int y2) {
  return {6, 2, 0, 0, static_cast<std::int16_t>(x1), MetaY(y1), static_cast<std::int16_t>(x2), MetaY(y2)};
}

inline Words LineWidth(int width) { return {16, 1, 0, 0, static_cast<std::int16_t>(width), 0}; }

inline Words Join(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes ToBytes(const Words& words) {
  Bytes bytes;
  for (std::int16_t w : words) {
    auto bits = static_cast<std::uint16_t>(w);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

// A plot that selects pens 1 to 16 in turn.
inline Bytes EveryPenPlot() {
  Plot plot;
  for (int pen = 1; pen <= 16; ++pen) plot.Pen(static_cast<std::uint8_t>(pen));
  return plot.End().bytes();
}

// `count` draw records after those of `plot`, to points that repeat with
// periods 1000 and 700, and the polyline records they give after `body`.
inline Plot Draws(int count, Plot plot = {}) {
  for (int i = 0; i < count; ++i) plot.Draw(static_cast<std::int16_t>(i % 1000), static_cast<std::int16_t>(i % 700));
  return plot;
}

inline Words DrawBody(int count, Words body = {}) {
  int x = 0, y = 0;
  for (int i = 0; i < count; ++i) {
    Words p = Polyline(x, y, i % 1000, i % 700);
    body.insert(body.end(), p.begin(), p.end());
    x = i % 1000;
    y = i % 700;
  }
  return body;
}

// A complete metafile: prologue with the extents patched in, body, end word.
inline Bytes CompleteMetafile(const Words& body, int max_x, int max_y) {
  Words words = Join({Prologue(), body, {-1}});
  words[5] = words[13] = MetaY(max_y);
  words[6] = words[12] = static_cast<std::int16_t>(max_x);
  return ToBytes(words);
}

// What a run that stops leaves: prologue as written, the body so far.
inline Bytes UnfinishedMetafile(const Words& body) { return ToBytes(Join({Prologue(), body})); }

// Everything handed to the metafile before the extents are patched in.
inline Bytes Unpatched(const Words& body) { return ToBytes(Join({Prologue(), body, {-1}})); }

inline constexpr std::size_t kPrologueBytes = 90;

// How far a step of a run had got once it was done: bytes of input read,
// bytes of output handed over.
struct StepEnd {
  std::size_t input = 0;
  std::size_t output = 0;
};

// A plot as a plain reading of its record table translates it, record by
// record: each record is a step, and the run stops with 100 at a record
// the file cuts, with 201 at a pen outside 1 to 16.
struct PlotWalk {
  Words body;
  int status = 0;
  int max_x = 0, max_y = 0;
  std::vector<StepEnd> steps;  // the records completed, output counted from the file's start
  // The input the stopping record needed (past the end for 100), and for
  // a bad pen the output offset at which its record began.
  std::size_t stop_needs = 0;
  std::size_t bad_pen_record_at = std::numeric_limits<std::size_t>::max();
};

inline PlotWalk WalkPlot(const Bytes& plot, const PenWidths& widths = kDefaultPenWidths) {
  PlotWalk w;
  std::size_t at = 0;
  int x = 0, y = 0;
  auto word = [&](std::size_t i) { return static_cast<std::int16_t>(plot[i] | plot[i + 1] << 8); };
  auto cut = [&](std::size_t need) {
    w.status = 100;
    w.stop_needs = at + need;
    return w;
  };
  for (;;) {
    if (at + 1 > plot.size()) return cut(1);
    std::uint8_t op = plot[at++];
    bool last = at == plot.size();  // the end test: the opcode was the last byte
    if (op == 1 || op == 6 || op == 7) {
      if (at + 1 > plot.size()) return cut(1);
      at += 1;
    } else if (op == 3 || op == 4) {
      if (at + 4 > plot.size()) return cut(4);
      int nx = word(at), ny = word(at + 2);
      at += 4;
      if (op == 4) {
        Words p = Polyline(x, y, nx, ny);
        w.body.insert(w.body.end(), p.begin(), p.end());
        w.max_x = std::max({w.max_x, x, nx});
        w.max_y = std::max({w.max_y, y, ny});
      }
      x = nx;
      y = ny;
    } else if (op == 5) {
      if (at + 1 > plot.size()) return cut(1);
      int pen = plot[at++];
      if (pen < 1 || pen > 16) {
        w.bad_pen_record_at = kPrologueBytes + 2 * w.body.size();
        w.body.insert(w.body.end(), {16, 1, 0, 0});
        w.status = 201;
        w.stop_needs = at;
        return w;
      }
      Words record = LineWidth(widths[static_cast<std::size_t>(pen - 1)]);
      w.body.insert(w.body.end(), record.begin(), record.end());
    } else if (op != 8) {
      last = true;  // an end record
    }
    w.steps.push_back({at, kPrologueBytes + 2 * w.body.size()});
    if (last) return w;
  }
}

}  // namespace testing_support
