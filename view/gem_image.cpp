/*
 * Decodes a GEM bit image from a stream into rows of samples in a PNG layout, and can gather those
 * rows into one RGB picture. ReadImg checks the fixed header words, settles depth and palette,
 * then unpacks one line of all planes at a time and hands each to the caller's callback.
 * ReadImgPicture is such a caller: it sizes its picture at the first row and converts each row in
 * turn. The two share PixelCap, which ReadImgPicture lowers during the call.
 */
#include "view/gem_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/gem.h"
#include "formats/img.h"
#include "view/image_rows.h"
#include "view/pcx_image.h"

namespace view {
namespace {

namespace img = formats::img;
namespace field = img::header;

}  // namespace

bool ReadImg(std::istream& in, ImgInfo& info, std::string& error,
             const std::function<void(const std::vector<std::uint8_t>& samples)>& row) {
  std::array<std::uint8_t, 2 * field::kWords> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
    error = "too short for a GEM bit image header";
    return false;
  }
  // Words are stored high byte first: 01 40 is 320.
  auto word = [&](const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); };
  auto header_word = [&](std::size_t i) { return word(head.data() + 2 * i); };
  const int length = header_word(field::kLength);
  info.planes = header_word(field::kPlanes);
  info.pattern_length = header_word(field::kPatternLength);
  info.width = header_word(field::kLineWidth);
  info.height = header_word(field::kLines);
  // A length below kWords would make the size of the rest wrap round, and a pattern above 8 bytes
  // would overrun the array that holds it.
  if (length < static_cast<int>(field::kWords) || info.planes < 1 || info.planes > img::kMaxPlanes ||
      info.pattern_length < 1 || info.pattern_length > 8 || header_word(field::kVersion) > 3) {
    error = "not a GEM bit image: its header is not one";
    return false;
  }
  if (!SizeAllowed(info.width, info.height, error)) return false;
  // The rest of the header: a colour table, when it is an extended one.
  std::vector<std::uint8_t> rest(2 * static_cast<std::size_t>(length) - head.size());
  if (!in.read(reinterpret_cast<char*>(rest.data()), static_cast<std::streamsize>(rest.size()))) {
    error = "the file ends inside its header";
    return false;
  }
  const std::size_t colors = std::size_t{1} << info.planes;
  PngFormat& f = info.format;
  f.width = info.width;
  if (info.planes == 1) {
    f.kind = PngFormat::Kind::kGray, f.bit_depth = 1;
  } else {
    f.kind = PngFormat::Kind::kPalette;
    // PNG palettes have depths of 1, 2, 4 or 8 only, so 3 planes go into 4 bits and 5 into 8.
    f.bit_depth = info.planes <= 2 ? info.planes : info.planes <= 4 ? 4 : 8;
    f.palette.resize(colors);
    // The greys fall towards black: with 5 planes, index 16 gives 255 - 131 = 124 and index 31
    // gives 0.
    for (std::size_t i = 0; i < colors; ++i) {
      // Beyond 16, a grey for each value.
      const auto grey = static_cast<std::uint8_t>(255 - i * 255 / (colors - 1));
      f.palette[i] = i < 16 ? std::array<std::uint8_t, 3>{img::kScreenColors[i][0], img::kScreenColors[i][1], img::kScreenColors[i][2]}
                            : std::array<std::uint8_t, 3>{grey, grey, grey};
    }
    const std::size_t table = 2 * (field::kColors - field::kWords);
    // The size is tested first, so a short table is never read past its end; 16 colours take 96
    // bytes, three words each.
    if (rest.size() >= table + colors * 6 && std::memcmp(rest.data(), img::kExtension, 4) == 0 &&
        word(rest.data() + 2 * (field::kColorModel - field::kWords)) == img::kRgbModel)
      for (std::size_t i = 0; i < colors; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
          const int level = std::min<int>(word(rest.data() + table + 6 * i + 2 * c), formats::gem::kFullLevel);
          f.palette[i][c] = static_cast<std::uint8_t>(level * 255 / formats::gem::kFullLevel);
        }
  }

  const auto plane_bytes = static_cast<std::size_t>((info.width + 7) / 8);
  const auto planes = static_cast<std::size_t>(info.planes);
  // The planes lie one after another, and a run may cross from one into the next. The buffer
  // outlives each call because a repeated line is given from it again.
  std::vector<std::uint8_t> line(plane_bytes * planes);
  ByteSource bytes(in, static_cast<std::streamoff>(in.tellg()));
  int repeat = 0;  // how many more times the current line is given
  // One line of every plane; false when the data ends first.
  auto decode = [&]() {
    if (repeat > 0) {
      --repeat;
      return true;
    }
    std::size_t at = 0;
    int times = 1;
    while (at < line.size()) {
      int c = 0;
      if (!bytes.Next(c)) return false;
      if (c == img::kPatternRun) {
        int n = 0;
        if (!bytes.Next(n)) return false;
        if (n == 0) {  // 00 00 FF n: the line that follows, n times
          int mark = 0, count = 0;
          if (!bytes.Next(mark) || !bytes.Next(count)) return false;
          // The count holds only at the start of a line; elsewhere its bytes are read and dropped.
          // A count of 3 leaves repeat at 2 after this line, and 0 counts as 1.
          if (at == 0 && mark == img::kLineRepeat) times = std::max(count, 1);
          continue;
        }
        std::array<std::uint8_t, 8> pattern{};
        for (int i = 0; i < info.pattern_length; ++i) {
          int b = 0;
          if (!bytes.Next(b)) return false;
          pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
        }
        for (int k = 0; k < n; ++k)
          for (int i = 0; i < info.pattern_length && at < line.size(); ++i) line[at++] = pattern[static_cast<std::size_t>(i)];
      } else if (c == img::kBitString) {
        int n = 0;
        if (!bytes.Next(n)) return false;
        // Bytes beyond the line's end are still read, so that the next code is found where it
        // begins.
        for (int k = 0; k < n; ++k) {
          int b = 0;
          if (!bytes.Next(b)) return false;
          if (at < line.size()) line[at++] = static_cast<std::uint8_t>(b);
        }
      } else {
        const auto value = static_cast<std::uint8_t>(c & img::kSolidBlack ? 0xFF : 0x00);
        for (int k = 0; k < (c & img::kSolidCount) && at < line.size(); ++k) line[at++] = value;
      }
    }
    repeat = times - 1;
    return true;
  };
  // One pass, as for a PCX image: one cut short keeps its size, the rows
  // it lacks the paper's.
  info.rows = info.height;
  // Both heights must be set before the first row goes out, as ReadImgPicture sizes its picture
  // from info.rows.
  f.height = info.height;
  std::vector<std::uint8_t> samples(f.RowBytes(), 0);
  int y = 0;
  for (; y < info.height; ++y) {
    if (!decode()) break;
    if (planes == 1) {
      // A set bit is black, and PNG's grey 0 is black.
      for (std::size_t i = 0; i < plane_bytes; ++i) samples[i] = static_cast<std::uint8_t>(~line[i]);
    } else {
      PackPlanes(line.data(), plane_bytes, info.planes, f, samples);
    }
    row(samples);
  }
  if (y == info.height) return true;
  return CutShort(y, info.height, info.rows, f, error, samples, row);
}

bool ReadImgPicture(std::istream& in, Picture& picture, std::string& error, std::uint64_t max_pixels) {
  const std::uint64_t saved = PixelCap;
  // The smaller limit wins, so a caller can tighten the cap but not raise it.
  PixelCap = std::min(PixelCap, max_pixels);
  ImgInfo info;
  int y = 0;
  std::vector<std::uint8_t> rgb;
  const bool ok = ReadImg(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
    if (y == 0) picture.Reset(info.width, info.rows);
    RowToRgb(info.format, samples, rgb);
    std::copy(rgb.begin(), rgb.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size()) * y);
    ++y;
  });
  PixelCap = saved;
  // One row is enough for a usable picture, even when ReadImg reports failure.
  return ok || y > 0;
}

}  // namespace view
