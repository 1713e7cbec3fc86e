/*
 * Helpers for image rows packed at 1 to 8 bits a sample, and for reading their encoded bytes.
 * ByteSource hands out bytes from a block, SizeAllowed checks the dimensions, PackPlanes builds
 * palette indices, and RowToRgb expands a packed row to three bytes a pixel. CutShort uses
 * PaperRow to fill up an image whose data ran out.
 */
#include "view/image_rows.h"

#include <algorithm>
#include <array>

#include "view/pcx_image.h"

namespace view {

ByteSource::ByteSource(std::istream& in, std::streamoff begin, std::streamoff end) : in_(in), at_(begin), end_(end) {
  // A read that hit the end leaves the stream failed, and seekg would then do nothing.
  in_.clear();
  in_.seekg(begin);
}

// May read beyond `end_`; Next stops there by its own count, `at_`.
bool ByteSource::Fill() {
  in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
  next_ = 0;
  filled_ = static_cast<std::size_t>(in_.gcount());
  return filled_ > 0;
}

thread_local std::uint64_t PixelCap = UINT64_MAX;

bool SizeAllowed(int width, int height, std::string& error) {
  const std::uint64_t allowed = std::min(MaxPixels, PixelCap);
  if (width < 1 || height < 1) {
    error = "an image of " + std::to_string(width) + " by " + std::to_string(height) + " pixels";
    return false;
  }
  // Multiplied in 64 bits: 100000 by 100000 pixels would overflow an int.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > allowed) {
    error = "an image of " + std::to_string(width) + " by " + std::to_string(height) + " pixels is more than the " +
            std::to_string(allowed) + " of --max-pixels";
    return false;
  }
  return true;
}

// `samples` must already have the row's size, as it is only cleared here. The clearing matters
// because pixels are ORed in. At depth 4, pixel 0 is shifted by 4 into the high half of the byte
// and pixel 1 by 0 into the low half.
void PackPlanes(const std::uint8_t* line, std::size_t plane_bytes, int planes, const PngFormat& f,
                std::vector<std::uint8_t>& samples) {
  std::fill(samples.begin(), samples.end(), 0);
  const auto depth = static_cast<std::size_t>(f.bit_depth);
  for (std::size_t x = 0; x < static_cast<std::size_t>(f.width); ++x) {
    unsigned index = 0;
    for (int p = 0; p < planes; ++p)
      index |= static_cast<unsigned>(line[static_cast<std::size_t>(p) * plane_bytes + x / 8] >> (7 - x % 8) & 1) << p;
    const std::size_t bit = x * depth;
    samples[bit / 8] = static_cast<std::uint8_t>(samples[bit / 8] | index << (8 - depth - bit % 8));
  }
}

bool CutShort(int given, int height, int& rows, PngFormat& f, std::string& error, std::vector<std::uint8_t>& samples,
              const RowCall& row) {
  error = "the image ends after " + std::to_string(given) + " of " + std::to_string(height) + " rows";
  if (given == 0) {
    rows = f.height = 0;  // nothing of it to draw
    return false;
  }
  // One paper row serves for all that are missing: with 90 of 100 rows given, `row` is called 10
  // times with it.
  PaperRow(f, samples);
  for (int y = given; y < height; ++y) row(samples);
  return false;
}

void PaperRow(const PngFormat& f, std::vector<std::uint8_t>& samples) {
  // All bits set is white for gray and RGB, so only a palette needs the search below.
  samples.assign(f.RowBytes(), 0xFF);
  if (f.kind != PngFormat::Kind::kPalette || f.palette.empty()) return;
  std::size_t lightest = 0;
  for (std::size_t i = 1; i < f.palette.size(); ++i)
    if (f.palette[i][0] + f.palette[i][1] + f.palette[i][2] >
        f.palette[lightest][0] + f.palette[lightest][1] + f.palette[lightest][2])
      lightest = i;
  // The index repeated across the byte at the format's depth.
  unsigned byte = 0;
  // At depth 2, index 2 becomes 10101010, or 0xAA: four pixels of the same colour.
  for (int bit = 0; bit < 8; bit += f.bit_depth) byte = byte << f.bit_depth | static_cast<unsigned>(lightest);
  std::fill(samples.begin(), samples.end(), static_cast<std::uint8_t>(byte));
}

void RowToRgb(const PngFormat& f, const std::vector<std::uint8_t>& samples, std::vector<std::uint8_t>& rgb) {
  const auto width = static_cast<std::size_t>(f.width);
  rgb.resize(width * 3);
  if (f.kind == PngFormat::Kind::kRgb) {
    std::copy_n(samples.begin(), width * 3, rgb.begin());
    return;
  }
  const auto depth = static_cast<std::size_t>(f.bit_depth);
  const unsigned mask = (1u << depth) - 1;
  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t bit = x * depth;
    const unsigned v = static_cast<unsigned>(samples[bit / 8]) >> (8 - depth - bit % 8) & mask;
    if (f.kind == PngFormat::Kind::kGray) {
      // Scales the largest sample to 255: at depth 2 the mask is 3, so 2 becomes 2 * 255 / 3 =
      // 170.
      const auto level = static_cast<std::uint8_t>(v * 255 / mask);
      rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = level;
    } else {
      // An index beyond the palette is drawn black instead of reading past its end.
      const auto& c = v < f.palette.size() ? f.palette[v] : std::array<std::uint8_t, 3>{0, 0, 0};
      std::copy(c.begin(), c.end(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * x));
    }
  }
}

}  // namespace view
