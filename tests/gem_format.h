// Plot files and the GEM metafiles they must give, built from the layout
// of the two formats for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/temp_dir.h"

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

}  // namespace testing_support
