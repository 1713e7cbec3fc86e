// Raster print files and the PCX images they must give, built from the
// layout of the two formats for the tests: a second encoder, written
// plainly, to hold the program's against.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

using RowBytes = Bytes;

// A raster print file: the five header words (width and highest row among
// them), row records, and the end record.
class Raster {
 public:
  Raster(int width, int max_row) {
    for (int w : {0x1234, 0x0042, width, max_row, 0x7777}) Word(w);
  }
  Raster& Word(int w) {
    auto bits = static_cast<std::uint16_t>(w);
    bytes_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(bits >> 8));
    return *this;
  }
  Raster& Add(const RowBytes& row) {
    Word(static_cast<int>(row.size()));
    bytes_.insert(bytes_.end(), row.begin(), row.end());
    return *this;
  }
  Raster& AddAll(const std::vector<RowBytes>& rows) {
    for (const RowBytes& row : rows) Add(row);
    return *this;
  }
  Raster& End(int word = 0xFFFF) { return Word(word); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline constexpr std::size_t kPcxHeaderSize = 128;

// The 128-byte header for a geometry, from the layout of the format.
inline Bytes PcxHeader(int bytes_per_row, int max_row) {
  Bytes h(kPcxHeaderSize, 0);
  auto word = [&](int at, int v) {
    h[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v & 0xFF);
    h[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
  };
  h[0] = 10, h[1] = 2, h[2] = 1, h[3] = 1;
  word(8, bytes_per_row * 8 - 1);
  word(10, max_row);
  word(12, bytes_per_row * 8);
  word(14, max_row + 1);
  for (int i = 19; i < 64; ++i) h[static_cast<std::size_t>(i)] = 255;
  h[65] = 1;
  word(66, bytes_per_row);
  return h;
}

// The items of one row as the format has them: runs of equal bytes cut
// into pieces of at most 63, each piece a count byte (0xC0 + length) and
// the value, except a single byte below 0xC0, which stands for itself.
inline Bytes PcxRowItems(const RowBytes& row) {
  Bytes items;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t run = 1;
    while (i + run < row.size() && row[i + run] == row[i] && run < 63) ++run;
    if (run > 1 || row[i] >= 0xC0) items.push_back(static_cast<std::uint8_t>(0xC0 + run));
    items.push_back(row[i]);
    i += run;
  }
  return items;
}

inline RowBytes Repeat(int count, std::uint8_t value) { return RowBytes(static_cast<std::size_t>(count), value); }

// The parts one after the other.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Mostly black and white bytes, a quarter of them random.
inline RowBytes Noise(int count, unsigned seed) {
  std::mt19937 random(seed);
  RowBytes row(static_cast<std::size_t>(count));
  for (auto& b : row) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : (random() & 1) * 255);
  return row;
}

}  // namespace testing_support
