// Any bytes as a GEM bit image through qmview's reader and PNG writer: no
// crash, an answer, rows of the image's width, every row or none, and a
// cut image a failure;
// the picture for a metafile the same rows.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "view/gem_image.h"
#include "view/png_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header's geometry bounds the work: large images are passed over.
  if (size >= 16 && static_cast<long>(data[12] << 8 | data[13]) * static_cast<long>(data[14] << 8 | data[15]) > (1L << 20))
    return -1;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  std::ostringstream out;
  view::ImgInfo info;
  std::string error;
  int rows = 0;
  std::unique_ptr<view::PngWriter> png;
  bool ok = view::ReadImg(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
    fuzz::Require(samples.size() == info.format.RowBytes() && info.format.width == info.width &&
                      info.format.height == info.rows,
                  "a row of the image's width");
    if (!png) png = std::make_unique<view::PngWriter>(out, info.format);
    png->Row(samples);
    ++rows;
  });
  if (png) fuzz::Require(png->Finish(), "the PNG is made");
  fuzz::Require(ok || !error.empty(), "a failure says what is wrong");
  fuzz::Require(rows == info.rows && (rows == 0 || rows == info.height), "every row, or none");
  fuzz::Require(!ok || (rows == info.height && rows > 0 && error.empty()), "a drawn image is whole");
  std::istringstream again(bytes);
  view::Picture picture;
  std::string ignored;
  if (view::ReadImgPicture(again, picture, ignored, 1u << 20))
    fuzz::Require(picture.width == info.width && picture.height == info.rows &&
                      picture.rgb.size() == static_cast<std::size_t>(picture.width * picture.height * 3),
                  "the picture holds the same rows");
  return 0;
}
