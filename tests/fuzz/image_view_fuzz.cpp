// Any bytes as a PCX image through qmview's reader and PNG writer: no
// crash, an answer, and every row it gives is the image's width.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header's geometry bounds the work: large images are passed over.
  if (size >= 12) {
    long width = (data[8] | data[9] << 8) - (data[4] | data[5] << 8) + 1;
    long height = (data[10] | data[11] << 8) - (data[6] | data[7] << 8) + 1;
    if (width * height > (1L << 20)) return -1;
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  view::PcxInfo info;
  std::string error;
  int rows = 0;
  std::unique_ptr<view::PngWriter> png;
  bool ok = view::ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
    fuzz::Require(samples.size() == info.format.RowBytes() && info.format.width == info.width &&
                      info.format.height == info.rows,
                  "a row of the image's width");
    if (!png) png = std::make_unique<view::PngWriter>(out, info.format);
    png->Row(samples);
    ++rows;
  });
  if (png) png->Finish();
  fuzz::Require(ok || !error.empty(), "a failure says what is wrong");
  // A header refused gives no rows, whatever its geometry says.
  // Every row of its height, or none when not one could be read.
  fuzz::Require(rows == info.rows && (rows == 0 || rows == info.height), "every row, or none");
  fuzz::Require(!ok || (rows == info.height && rows > 0 && error.empty()), "a drawn image is whole");
  return 0;
}
