/*
 * Turns a stream of 16-bit words into a header and then one record at a time. Fill tops up a
 * shared block, Word and Words decode from it in the chosen byte order, and ReadHeader and Next
 * are built on those two. The byte order has to be known before any record is read, so ReadHeader
 * or SkipHeader comes before Next. Word positions are counted along the way, so that an error can
 * say where its record starts.
 */
#include "view/gem_metafile.h"

#include <algorithm>

#include "formats/gem.h"

namespace view {
namespace {

namespace gem = formats::gem;
namespace hw = gem::header;

}  // namespace

bool GemReader::Fill() {
  // Keep an odd byte left over, then read on.
  std::size_t left = end_ - next_;
  // One byte is enough to carry over for Word and Words: both call here only when less than a
  // whole word is left.
  if (left > 0) block_[0] = block_[next_];
  in_.read(reinterpret_cast<char*>(block_.data() + left), static_cast<std::streamsize>(block_.size() - left));
  next_ = 0;
  end_ = left + static_cast<std::size_t>(in_.gcount());
  return end_ - next_ >= 2;
}

bool GemReader::Word(std::int16_t& w) {
  if (end_ - next_ < 2 && !Fill()) return false;
  const unsigned char* b = block_.data() + next_;
  next_ += 2;
  ++offset_;
  w = big_endian_ ? gem::BigEndianWord(b) : gem::LittleEndianWord(b);
  return true;
}

// A list can outgrow the block: 32767 vertices make 65534 words, while 65536 bytes hold 32768. On
// failure `words` already has its full size, but only its beginning was read.
bool GemReader::Words(std::vector<std::int16_t>& words, std::size_t count) {
  words.resize(count);
  std::size_t i = 0;
  while (i < count) {
    // As many as the block holds, in one loop; then refill.
    std::size_t here = std::min(count - i, (end_ - next_) / 2);
    const unsigned char* b = block_.data() + next_;
    if (big_endian_)
      for (std::size_t k = 0; k < here; ++k) words[i + k] = gem::BigEndianWord(b + 2 * k);
    else
      for (std::size_t k = 0; k < here; ++k) words[i + k] = gem::LittleEndianWord(b + 2 * k);
    next_ += 2 * here;
    offset_ += static_cast<long long>(here);
    i += here;
    if (i < count && !Fill()) return false;
  }
  return true;
}

// Setting the offset to the header's length keeps the word numbers in errors the same as after
// ReadHeader.
void GemReader::SkipHeader(const GemHeader& h) {
  big_endian_ = h.big_endian;
  next_ = end_ = 0;
  offset_ = h.header_words;
}

bool GemReader::ReadHeader(GemHeader& h) {
  unsigned char b[6];
  if (end_ - next_ < 6) Fill();
  if (end_ - next_ < 4) {
    error_ = "too short for a metafile header";
    return false;
  }
  std::copy_n(block_.data() + next_, 4, b);
  // The version is only looked at here, to judge the byte order; next_ moves by 4, so Words reads
  // it again below.
  b[4] = end_ - next_ >= 6 ? block_[next_ + 4] : 0, b[5] = end_ - next_ >= 6 ? block_[next_ + 5] : 0;
  next_ += 4;
  offset_ = static_cast<long long>(hw::kVersionWord);
  // FFFF reads the same in both orders, so it can be tested before the order is known.
  if (gem::LittleEndianWord(b) != gem::kIdentifier) {
    error_ = "not a GEM metafile: it does not begin with FFFF";
    return false;
  }
  // The byte order is the one in which the header's length and version
  // are both what a header holds; where both orders or neither fit, the
  // length's zero byte tells.
  auto fits = [](int length, int version) { return length >= gem::kHeaderLength && length <= 0x0FFF && version >= 0 && version <= 9999; };
  // Length bytes 18 00 give 24 in little-endian order but 6144 in big-endian, which is above
  // 0x0FFF and does not fit.
  const bool little = fits(static_cast<std::uint16_t>(gem::LittleEndianWord(b + 2)), gem::LittleEndianWord(b + 4));
  const bool big = fits(static_cast<std::uint16_t>(gem::BigEndianWord(b + 2)), gem::BigEndianWord(b + 4));
  big_endian_ = little != big ? big : gem::IsBigEndian(b + 2);
  h.big_endian = big_endian_;
  h.header_words = static_cast<std::uint16_t>(big_endian_ ? gem::BigEndianWord(b + 2) : gem::LittleEndianWord(b + 2));
  if (h.header_words < gem::kHeaderLength) {
    error_ = "header length " + std::to_string(h.header_words) + " is below 14 words";
    return false;
  }
  std::vector<std::int16_t> rest;
  // Reads the header to its stated length, whatever that is, so that the next word is the first
  // record's opcode.
  if (!Words(rest, static_cast<std::size_t>(h.header_words) - hw::kVersionWord)) {
    error_ = "the file ends inside its header";
    return false;
  }
  // `rest` starts at the version word.
  auto word = [&](std::size_t at) { return rest[at - hw::kVersionWord]; };
  h.version = word(hw::kVersionWord);
  h.coordinates = word(hw::kCoordinatesWord);
  h.min_x = word(hw::kMinXWord), h.min_y = word(hw::kMinYWord), h.max_x = word(hw::kMaxXWord), h.max_y = word(hw::kMaxYWord);
  h.page_width = word(hw::kPageWidthWord), h.page_height = word(hw::kPageHeightWord);
  h.window_llx = word(hw::kWindowLowerLeftXWord), h.window_lly = word(hw::kWindowLowerLeftYWord);
  h.window_urx = word(hw::kWindowUpperRightXWord), h.window_ury = word(hw::kWindowUpperRightYWord);
  return true;
}

bool GemReader::Next(GemRecord& r) {
  std::int16_t opcode = 0;
  if (!Word(opcode) || opcode == gem::kEndOfFile) return false;
  std::int16_t vertices = 0, integers = 0, sub = 0;
  // Word has already counted the opcode, hence the 1 taken off.
  long long at = offset_ - 1;
  if (!Word(vertices) || !Word(integers) || !Word(sub)) {
    error_ = "the record at word " + std::to_string(at) + " is cut by the end of the file";
    return false;
  }
  // Must come before the casts below, where -1 would turn into a huge size.
  if (vertices < 0 || integers < 0) {
    error_ = "the record at word " + std::to_string(at) + " has a negative count";
    return false;
  }
  r.opcode = opcode;
  r.sub_opcode = sub;
  if (!Words(r.points, static_cast<std::size_t>(vertices) * 2) || !Words(r.integers, static_cast<std::size_t>(integers))) {
    error_ = "the record at word " + std::to_string(at) + " (opcode " + std::to_string(opcode) +
             ") counts more words than the file holds";
    return false;
  }
  ++records_;
  return true;
}

}  // namespace view
