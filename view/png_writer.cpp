/*
 * Encodes rows of samples as a PNG on an output stream through libpng. The constructor writes what
 * precedes the image data, Row adds one row per call from top to bottom, and Finish ends the file
 * and gives the verdict. Errors on the way are not returned: libpng's are kept in failed_, the
 * stream's in its own state, and Finish tests both.
 */
#include "view/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace view {

// libpng reports its own failures by longjmp to the setjmp of the call
// that failed; each call below keeps nothing with a destructor between
// the two.
struct PngWriter::Library {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

namespace {

void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
  // The pointer is the &out_ given to png_set_write_fn, so the stream must outlive the writer.
  // libpng is not told of a write that fails.
  auto* out = static_cast<std::ostream*>(png_get_io_ptr(png));
  out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void FlushBytes(png_structp png) { static_cast<std::ostream*>(png_get_io_ptr(png))->flush(); }

// What libpng has to say goes nowhere: a failure is the writer's answer.
void Quiet(png_structp, png_const_charp) {}

}  // namespace

PngWriter::PngWriter(std::ostream& out, const PngFormat& format, const std::string& mark) : png_(new Library), out_(out) {
  png_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
  if (png_->png != nullptr) png_->info = png_create_info_struct(png_->png);
  // Either pointer may be null from here on; Row and Finish test failed_ before they use them.
  if (png_->png == nullptr || png_->info == nullptr) {
    failed_ = true;
    return;
  }
  if (setjmp(png_jmpbuf(png_->png))) {
    failed_ = true;
    return;
  }
  png_set_write_fn(png_->png, &out_, WriteBytes, FlushBytes);
  int type = format.kind == PngFormat::Kind::kGray      ? PNG_COLOR_TYPE_GRAY
             : format.kind == PngFormat::Kind::kPalette ? PNG_COLOR_TYPE_PALETTE
                                                        : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png_->png, png_->info, static_cast<png_uint_32>(format.width), static_cast<png_uint_32>(format.height),
               format.bit_depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (format.kind == PngFormat::Kind::kPalette) {
    std::array<png_color, 256> colors{};
    const std::size_t n = std::min<std::size_t>(format.palette.size(), colors.size());
    for (std::size_t i = 0; i < n; ++i)
      colors[i] = {format.palette[i][0], format.palette[i][1], format.palette[i][2]};
    png_set_PLTE(png_->png, png_->info, colors.data(), static_cast<int>(n));
  }
  // Before the image data, where a reader of the first chunks finds it.
  png_text text{};
  // libpng takes the key as a pointer to non-const char, hence a writable array.
  std::array<char, 9> key{'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\0'};
  if (!mark.empty()) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key.data();
    text.text = const_cast<char*>(mark.c_str());
    text.text_length = mark.size();
    png_set_text(png_->png, png_->info, &text, 1);
  }
  png_write_info(png_->png, png_->info);
}

PngWriter::~PngWriter() {
  // Also reached after a failed constructor, when info may be null.
  if (png_->png != nullptr) png_destroy_write_struct(&png_->png, png_->info != nullptr ? &png_->info : nullptr);
  delete png_;
}

void PngWriter::Row(const std::uint8_t* samples) {
  if (failed_ || finished_) return;
  // The constructor's jump buffer belongs to a frame that has returned, so each call sets its own
  // before entering libpng.
  if (setjmp(png_jmpbuf(png_->png))) {
    failed_ = true;
    return;
  }
  png_write_row(png_->png, const_cast<png_bytep>(samples));
}

bool PngWriter::Finish() {
  if (!failed_ && !finished_) {
    // Set before png_write_end, so that a second Finish, even after a failure, does not write the
    // end again.
    finished_ = true;
    if (setjmp(png_jmpbuf(png_->png))) {
      failed_ = true;
    } else {
      png_write_end(png_->png, nullptr);
    }
  }
  out_.flush();
  return !failed_ && static_cast<bool>(out_);
}

}  // namespace view
