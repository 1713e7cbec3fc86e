// Rows of an image as its PNG holds them (PngFormat): what the PCX and
// GEM bit image readers share, and what the thumbnail and an embedded
// picture make of a row.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "view/png_writer.h"

namespace view {

using RowCall = std::function<void(const std::vector<std::uint8_t>& samples)>;

// An image's encoded bytes, read a block at a time rather than a byte at
// a time, from `begin` up to `end` (an offset in the stream; -1 for its
// end).
class ByteSource {
 public:
  ByteSource(std::istream& in, std::streamoff begin, std::streamoff end = -1);
  // The next byte; false at the end.
  bool Next(int& c) {
    if (end_ >= 0 && at_ >= end_) return false;
    if (next_ == filled_ && !Fill()) return false;
    c = static_cast<unsigned char>(block_[next_++]);
    ++at_;
    return true;
  }

 private:
  bool Fill();
  std::istream& in_;
  std::vector<char> block_ = std::vector<char>(64 * 1024);
  std::size_t next_ = 0, filled_ = 0;
  std::streamoff at_, end_;
};

// True for an image of at least a pixel and at most MaxPixels; else
// false, with `error` saying which.
bool SizeAllowed(int width, int height, std::string& error);
// A lower bound than MaxPixels for the images read now by this thread (a
// bit image inside a metafile); none when it is the largest value.
extern thread_local std::uint64_t PixelCap;

// One bit a pixel in each of `planes` planes of `plane_bytes` (plane 0 the
// low bit of the index), packed as indices at the format's depth.
void PackPlanes(const std::uint8_t* line, std::size_t plane_bytes, int planes, const PngFormat& format,
                std::vector<std::uint8_t>& samples);

// A row of the format's lightest colour: the paper where an image that
// is cut short lacks its rows.
void PaperRow(const PngFormat& format, std::vector<std::uint8_t>& samples);

// The end of an image whose data ended after `given` of its `height`
// rows: `error` says so, and the rows it lacks are given as paper; when
// not one was read, none is given and `rows` is 0. Always false.
bool CutShort(int given, int height, int& rows, PngFormat& format, std::string& error, std::vector<std::uint8_t>& samples,
              const RowCall& row);

// A row given as `format` says, as RGB bytes (3 a pixel).
void RowToRgb(const PngFormat& format, const std::vector<std::uint8_t>& samples, std::vector<std::uint8_t>& rgb);

}  // namespace view
