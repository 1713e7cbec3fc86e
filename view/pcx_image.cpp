#include "view/pcx_image.h"

#include <algorithm>

#include "formats/pcx.h"

namespace view {

std::uint64_t MaxPixels = kDefaultMaxPixels;

namespace {

namespace pcx = formats::pcx;
namespace field = pcx::header;
constexpr std::size_t kHeaderSize = pcx::kHeaderSize;
constexpr std::size_t kPaletteBytes = pcx::kTrailingPaletteBytes;

int Word(const std::array<std::uint8_t, kHeaderSize>& h, std::size_t at) { return pcx::Word(h.data(), at); }

}  // namespace

bool ReadPcx(std::istream& in, PcxInfo& info, std::string& error,
             const std::function<void(const std::vector<std::uint8_t>& rgb)>& row) {
  std::array<std::uint8_t, kHeaderSize> h{};
  if (!in.read(reinterpret_cast<char*>(h.data()), kHeaderSize)) {
    error = "too short for a PCX header";
    return false;
  }
  if (h[field::kManufacturer] != pcx::kManufacturer || h[field::kEncoding] != pcx::kRunLengthEncoding) {
    error = "not a run-length encoded PCX image";
    return false;
  }
  info.version = h[field::kVersion];
  info.bits_per_pixel = h[field::kBitsPerPixel];
  info.planes = h[field::kPlanes];
  info.bytes_per_line = Word(h, field::kBytesPerLine);
  info.width = Word(h, field::kMaxX) - Word(h, field::kMinX) + 1;
  info.height = Word(h, field::kMaxY) - Word(h, field::kMinY) + 1;
  const int bpp = info.bits_per_pixel, planes = info.planes;
  bool supported = (planes == 1 && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8)) ||
                   (bpp == 1 && planes >= 2 && planes <= 4) || (bpp == 8 && (planes == 3 || planes == 4));
  if (!supported) {
    error = std::to_string(bpp) + " bits per pixel in " + std::to_string(planes) + " planes is no PCX kind this reads";
    return false;
  }
  if (info.width < 1 || info.height < 1) {
    error = "an image of " + std::to_string(info.width) + " by " + std::to_string(info.height) + " pixels";
    return false;
  }
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > MaxPixels) {
    error = "an image of " + std::to_string(info.width) + " by " + std::to_string(info.height) +
            " pixels is more than the " + std::to_string(MaxPixels) + " of --max-pixels";
    return false;
  }
  if (info.bytes_per_line * 8 < info.width * bpp) {
    error = std::to_string(info.bytes_per_line) + " bytes a line cannot hold " + std::to_string(info.width) +
            " pixels";
    return false;
  }

  // The palette: the header's 16 colours, or the 256 at the end.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  for (std::size_t i = 0; i < pcx::kHeaderPaletteEntries; ++i)
    for (std::size_t c = 0; c < pcx::kPaletteEntryBytes; ++c)
      palette[i][c] = h[field::kPalette + pcx::kPaletteEntryBytes * i + c];
  if (bpp == 1 && planes == 1 && palette[0] == palette[1]) palette[0] = {0, 0, 0}, palette[1] = {255, 255, 255};
  if (bpp == 8 && planes == 1) {
    for (std::size_t i = 0; i < 256; ++i) palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    std::streampos data = in.tellg();
    in.seekg(-static_cast<std::streamoff>(kPaletteBytes + 1), std::ios::end);
    std::array<std::uint8_t, kPaletteBytes + 1> tail{};
    if (in && in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size())) &&
        tail[0] == pcx::kPaletteMarker)
      for (std::size_t i = 0; i < pcx::kTrailingPaletteEntries; ++i)
        for (std::size_t c = 0; c < pcx::kPaletteEntryBytes; ++c) palette[i][c] = tail[1 + pcx::kPaletteEntryBytes * i + c];
    in.clear();
    in.seekg(data);
  }

  const auto line = static_cast<std::size_t>(info.bytes_per_line);
  const auto width = static_cast<std::size_t>(info.width);
  std::vector<std::uint8_t> raw(line * static_cast<std::size_t>(planes));
  std::vector<std::uint8_t> rgb(width * 3, 255);

  // The image data: from the header to the end of the file, or to the
  // palette after it.
  const std::streampos data = in.tellg();
  in.seekg(0, std::ios::end);
  std::streamoff data_end = in.tellg();
  if (bpp == 8 && planes == 1 && data_end - static_cast<std::streamoff>(kPaletteBytes + 1) >= static_cast<std::streamoff>(data))
    data_end -= static_cast<std::streamoff>(kPaletteBytes + 1);
  std::streamoff at = 0;
  std::uint8_t run_value = 0;
  int run_left = 0;
  // The data is read a block at a time, not a byte at a time.
  std::vector<char> block(64 * 1024);
  std::size_t block_next = 0, block_end = 0;
  auto next = [&](int& c) {
    if (at >= data_end) return false;
    if (block_next == block_end) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      block_next = 0;
      block_end = static_cast<std::size_t>(in.gcount());
      if (block_end == 0) return false;
    }
    c = static_cast<unsigned char>(block[block_next++]);
    ++at;
    return true;
  };
  // One row of raw bytes; false when the data ends first.
  auto decode = [&]() {
    for (auto& b : raw) {
      while (run_left == 0) {
        int c = 0;
        if (!next(c)) return false;
        if ((c & pcx::kCountFlag) == pcx::kCountFlag) {
          run_left = c & pcx::kCountMask;  // an empty run holds nothing
          int v = 0;
          if (!next(v)) return false;
          run_value = static_cast<std::uint8_t>(v);
        } else {
          run_left = 1;
          run_value = static_cast<std::uint8_t>(c);
        }
      }
      b = run_value;
      --run_left;
    }
    return true;
  };
  auto rewind = [&]() {
    in.clear();
    in.seekg(data);
    at = static_cast<std::streamoff>(data);
    run_left = 0;
    block_next = block_end = 0;
  };
  // A first pass counts the rows the file holds: an image cut short is
  // drawn as high as its rows, never padded out to an absurd height.
  rewind();
  int rows = 0;
  while (rows < info.height && decode()) ++rows;
  info.rows = rows;
  if (rows < info.height)
    error = "the image ends after " + std::to_string(rows) + " of " + std::to_string(info.height) + " rows";
  if (rows == 0) return false;
  rewind();
  for (int y = 0; y < rows; ++y) {
    decode();
    for (std::size_t x = 0; x < width; ++x) {
      std::array<std::uint8_t, 3> c{};
      if (bpp == 8 && planes >= 3) {
        c = {raw[x], raw[line + x], raw[2 * line + x]};
      } else if (bpp == 1 && planes > 1) {
        unsigned index = 0;
        for (int p = 0; p < planes; ++p)
          index |= static_cast<unsigned>(raw[static_cast<std::size_t>(p) * line + x / 8] >> (7 - x % 8) & 1) << p;
        c = palette[index];
      } else {
        std::size_t bit = x * static_cast<std::size_t>(bpp);
        const auto shift = static_cast<unsigned>(8 - bpp) - static_cast<unsigned>(bit % 8);
        unsigned index = static_cast<unsigned>(raw[bit / 8]) >> shift & ((1u << bpp) - 1);
        c = palette[index];
      }
      std::copy(c.begin(), c.end(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * x));
    }
    row(rgb);
  }
  return rows == info.height;
}

}  // namespace view
