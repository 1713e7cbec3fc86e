#include "view/gem_metafile.h"

#include <algorithm>

namespace view {
namespace {

constexpr int kMinimumHeaderWords = 14;

}  // namespace

bool GemReader::Fill() {
  // Keep an odd byte left over, then read on.
  std::size_t left = end_ - next_;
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
  w = static_cast<std::int16_t>(big_endian_ ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
  return true;
}

bool GemReader::Words(std::vector<std::int16_t>& words, std::size_t count) {
  words.resize(count);
  std::size_t i = 0;
  while (i < count) {
    // As many as the block holds, in one loop; then refill.
    std::size_t here = std::min(count - i, (end_ - next_) / 2);
    const unsigned char* b = block_.data() + next_;
    if (big_endian_)
      for (std::size_t k = 0; k < here; ++k) words[i + k] = static_cast<std::int16_t>(b[2 * k] << 8 | b[2 * k + 1]);
    else
      for (std::size_t k = 0; k < here; ++k) words[i + k] = static_cast<std::int16_t>(b[2 * k + 1] << 8 | b[2 * k]);
    next_ += 2 * here;
    offset_ += static_cast<long long>(here);
    i += here;
    if (i < count && !Fill()) return false;
  }
  return true;
}

void GemReader::SkipHeader(const GemHeader& h) {
  big_endian_ = h.big_endian;
  next_ = end_ = 0;
  offset_ = h.header_words;
}

bool GemReader::ReadHeader(GemHeader& h) {
  unsigned char b[4];
  if (end_ - next_ < 4) Fill();
  if (end_ - next_ < 4) {
    error_ = "too short for a metafile header";
    return false;
  }
  std::copy_n(block_.data() + next_, 4, b);
  next_ += 4;
  offset_ = 2;
  if (b[0] != 0xFF || b[1] != 0xFF) {
    error_ = "not a GEM metafile: it does not begin with FFFF";
    return false;
  }
  // The header length is small: its zero byte tells the order.
  int little = b[2] | b[3] << 8, big = b[2] << 8 | b[3];
  big_endian_ = little > 0x00FF && big <= 0x00FF;
  h.big_endian = big_endian_;
  h.header_words = big_endian_ ? big : little;
  if (h.header_words < kMinimumHeaderWords) {
    error_ = "header length " + std::to_string(h.header_words) + " is below 14 words";
    return false;
  }
  std::vector<std::int16_t> rest;
  if (!Words(rest, static_cast<std::size_t>(h.header_words - 2))) {
    error_ = "the file ends inside its header";
    return false;
  }
  h.version = rest[0];
  h.coordinates = rest[1];
  h.min_x = rest[2], h.min_y = rest[3], h.max_x = rest[4], h.max_y = rest[5];
  h.page_width = rest[6], h.page_height = rest[7];
  h.window_llx = rest[8], h.window_lly = rest[9], h.window_urx = rest[10], h.window_ury = rest[11];
  return true;
}

bool GemReader::Next(GemRecord& r) {
  std::int16_t opcode = 0;
  if (!Word(opcode) || opcode == -1) return false;
  std::int16_t vertices = 0, integers = 0, sub = 0;
  long long at = offset_ - 1;
  if (!Word(vertices) || !Word(integers) || !Word(sub)) {
    error_ = "the record at word " + std::to_string(at) + " is cut by the end of the file";
    return false;
  }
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

Bounds DrawingBounds(const GemHeader& h, std::istream& in) {
  Bounds b;
  auto take = [&](int ax, int ay, int bx, int by) {
    b = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    return b.x1 > b.x0 && b.y1 > b.y0;
  };
  auto records = [&] {
    in.clear();
    in.seekg(static_cast<std::streamoff>(2 * h.header_words));
  };
  if (take(h.window_llx, h.window_lly, h.window_urx, h.window_ury) || take(h.min_x, h.min_y, h.max_x, h.max_y)) {
    records();
    return b;
  }
  in.clear();
  in.seekg(static_cast<std::streamoff>(2 * h.header_words));
  GemReader reader(in);
  reader.SkipHeader(h);
  GemRecord r;
  bool any = false;
  Bounds data{32767, 32767, -32768, -32768};
  while (reader.Next(r))
    for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) {
      data.x0 = std::min<int>(data.x0, r.points[i]), data.x1 = std::max<int>(data.x1, r.points[i]);
      data.y0 = std::min<int>(data.y0, r.points[i + 1]), data.y1 = std::max<int>(data.y1, r.points[i + 1]);
      any = true;
    }
  in.clear();
  in.seekg(static_cast<std::streamoff>(2 * h.header_words));
  if (!any || !take(data.x0, data.y0, std::max(data.x1, data.x0 + 1), std::max(data.y1, data.y0 + 1)))
    take(0, 0, 32767, 32767);
  return b;
}

}  // namespace view
