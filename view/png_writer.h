// PNG files written through libpng a row at a time, so that memory stays
// that of one row whatever the size, each at its image's own depth: one
// bit of grey for black and white, a palette of 2 to 256 colours, or RGB.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace view {

struct PngFormat {
  enum class Kind { kGray, kPalette, kRgb };
  int width = 0, height = 0;
  Kind kind = Kind::kRgb;
  int bit_depth = 8;  // of a sample: 1, 2, 4 or 8
  std::vector<std::array<std::uint8_t, 3>> palette;  // kPalette's colours
  // The bytes of one row: samples packed from the high bit of each byte.
  std::size_t RowBytes() const {
    const std::size_t samples = static_cast<std::size_t>(width) * (kind == Kind::kRgb ? 3 : 1);
    return (samples * static_cast<std::size_t>(bit_depth) + 7) / 8;
  }
};

class PngWriter {
 public:
  // `mark`: the Software text of the image (DrawingMark), or none.
  PngWriter(std::ostream& out, const PngFormat& format, const std::string& mark = {});
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  // One row of format.RowBytes() bytes.
  void Row(const std::uint8_t* samples);
  void Row(const std::vector<std::uint8_t>& samples) { Row(samples.data()); }
  // Ends the image; false when libpng or the output failed.
  bool Finish();

 private:
  struct Library;
  Library* png_;
  std::ostream& out_;
  bool failed_ = false, finished_ = false;
};

}  // namespace view
