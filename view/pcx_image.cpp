#include "view/pcx_image.h"

#include <algorithm>
#include <string_view>

#include "formats/pcx.h"
#include "view/image_rows.h"

namespace view {

std::uint64_t MaxPixels = kDefaultMaxPixels;

namespace {

namespace pcx = formats::pcx;
namespace field = pcx::header;
constexpr std::size_t kHeaderSize = pcx::kHeaderSize;
constexpr std::size_t kPaletteBytes = pcx::kTrailingPaletteBytes;
constexpr std::string_view kNoPaletteNote = "8 bits a pixel and no palette at the end: drawn in grey";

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
  if (!SizeAllowed(info.width, info.height, error)) return false;
  if (info.bytes_per_line * 8 < info.width * bpp) {
    error = std::to_string(info.bytes_per_line) + " bytes a line cannot hold " + std::to_string(info.width) +
            " pixels";
    return false;
  }

  // The palette: the header's 16 colours (the EGA's when the header holds
  // none), or the 256 at the end of the file.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  bool black = true;
  for (std::size_t i = 0; i < pcx::kHeaderPaletteEntries; ++i)
    for (std::size_t c = 0; c < pcx::kPaletteEntryBytes; ++c) {
      palette[i][c] = h[field::kPalette + pcx::kPaletteEntryBytes * i + c];
      black = black && palette[i][c] == 0;
    }
  const bool sixteen = (planes == 1 && (bpp == 2 || bpp == 4)) || (bpp == 1 && planes > 1);
  if (sixteen && (black || info.version == pcx::kVersionWithoutPalette))
    for (std::size_t i = 0; i < pcx::kHeaderPaletteEntries; ++i)
      palette[i] = {pcx::kEgaPalette[i][0], pcx::kEgaPalette[i][1], pcx::kEgaPalette[i][2]};
  if (bpp == 1 && planes == 1 && palette[0] == palette[1]) palette[0] = {0, 0, 0}, palette[1] = {255, 255, 255};
  const std::streampos data = in.tellg();
  in.seekg(0, std::ios::end);
  std::streamoff data_end = in.tellg();
  if (bpp == 8 && planes == 1) {
    // The marker where it belongs, 769 bytes from the end, or before
    // padding that follows the palette.
    const std::streamoff room = data_end - static_cast<std::streamoff>(data);
    const auto tail_size = static_cast<std::size_t>(
        std::min<std::streamoff>(room, static_cast<std::streamoff>(pcx::kTrailingPaletteSearch + kPaletteBytes + 1)));
    std::vector<std::uint8_t> tail(tail_size);
    in.clear();
    in.seekg(data_end - static_cast<std::streamoff>(tail_size));
    // Padding is zero bytes (or DOS's end-of-file byte): a marker further
    // back with anything else after its palette is image data. A marker
    // within the palette (a colour's byte of 12) has padding after it
    // too: the one furthest back is the palette's own.
    std::size_t marker = tail_size;
    if (tail_size >= kPaletteBytes + 1 && in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail_size))) {
      const std::size_t last = tail_size - kPaletteBytes - 1;
      if (tail[last] == pcx::kPaletteMarker) marker = last;
      for (std::size_t at = last; marker == tail_size || marker != last; --at) {
        const std::size_t padding = at + kPaletteBytes + 1;
        if (padding < tail_size && tail[padding] != 0 && tail[padding] != pcx::kEndOfFilePadding) break;
        if (tail[at] == pcx::kPaletteMarker) marker = at;
        if (at == 0) break;
      }
    }
    if (marker < tail_size) {
      for (std::size_t i = 0; i < pcx::kTrailingPaletteEntries; ++i)
        for (std::size_t c = 0; c < pcx::kPaletteEntryBytes; ++c)
          palette[i][c] = tail[marker + 1 + pcx::kPaletteEntryBytes * i + c];
      data_end -= static_cast<std::streamoff>(tail_size - marker);
    } else {
      info.notes.emplace_back(kNoPaletteNote);
    }
  }

  // How the rows are given: as the PNG holds them.
  PngFormat& f = info.format;
  f.width = info.width;
  if (bpp == 8 && planes >= 3) {
    f.kind = PngFormat::Kind::kRgb, f.bit_depth = 8;
  } else if (bpp == 8 && info.notes.size() > 0) {
    f.kind = PngFormat::Kind::kGray, f.bit_depth = 8;
  } else {
    const int index_bits = bpp * planes;
    f.bit_depth = index_bits == 3 ? 4 : index_bits;
    const std::array<std::uint8_t, 3> kBlack{0, 0, 0}, kWhite{255, 255, 255};
    if (index_bits == 1 && palette[0] == kBlack && palette[1] == kWhite) {
      f.kind = PngFormat::Kind::kGray;
    } else {
      f.kind = PngFormat::Kind::kPalette;
      f.palette.assign(palette.begin(), palette.begin() + (std::ptrdiff_t{1} << index_bits));
    }
  }

  const auto line = static_cast<std::size_t>(info.bytes_per_line);
  const auto width = static_cast<std::size_t>(info.width);
  std::vector<std::uint8_t> raw(line * static_cast<std::size_t>(planes));
  std::vector<std::uint8_t> samples(f.RowBytes(), 0);

  // The image data: from the header to the end of the file, or to the
  // palette after it.
  ByteSource bytes(in, static_cast<std::streamoff>(data), data_end);
  std::uint8_t run_value = 0;
  int run_left = 0;
  // One row of raw bytes; false when the data ends first.
  auto decode = [&]() {
    for (auto& b : raw) {
      while (run_left == 0) {
        int c = 0;
        if (!bytes.Next(c)) return false;
        if ((c & pcx::kCountFlag) == pcx::kCountFlag) {
          run_left = c & pcx::kCountMask;  // an empty run holds nothing
          int v = 0;
          if (!bytes.Next(v)) return false;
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
  // One pass: an image cut short keeps its size, the rows it lacks the
  // paper's (its pixels are bounded by MaxPixels), and is a failure.
  info.rows = info.height;
  f.height = info.height;
  int y = 0;
  for (; y < info.height; ++y) {
    if (!decode()) break;
    if (f.kind == PngFormat::Kind::kRgb) {
      for (std::size_t x = 0; x < width; ++x)
        for (std::size_t c = 0; c < 3; ++c) samples[3 * x + c] = raw[c * line + x];
    } else if (bpp == 1 && planes > 1) {
      // A bit from each plane makes an index, packed at the PNG's depth.
      PackPlanes(raw.data(), line, planes, f, samples);
    } else {
      // One plane is packed as PNG packs it, high bit first.
      std::copy_n(raw.begin(), samples.size(), samples.begin());
    }
    row(samples);
  }
  if (y == info.height) return true;
  return CutShort(y, info.height, info.rows, f, error, samples, row);
}

}  // namespace view

