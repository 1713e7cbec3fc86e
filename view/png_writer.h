// PNG files written a row at a time: 8-bit RGB, deflated with zlib as the
// rows come, so that memory stays that of one row whatever the size.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <zlib.h>

namespace view {

class PngWriter {
 public:
  PngWriter(std::ostream& out, int width, int height);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  // One row of width RGB pixels.
  void Row(const std::vector<std::uint8_t>& rgb);
  // Ends the image; false when the output failed.
  bool Finish();

 private:
  void Chunk(const char* type, const std::uint8_t* data, std::size_t size);
  void Drain(int flush);

  std::ostream& out_;
  z_stream z_{};
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> filtered_;
  bool finished_ = false;
};

}  // namespace view
