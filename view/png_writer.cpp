#include "view/png_writer.h"

#include <array>
#include <cstring>

namespace view {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::uint8_t kNoFilter = 0;

void PutBig32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

PngWriter::PngWriter(std::ostream& out, int width, int height) : out_(out), chunk_(kChunkBytes) {
  out_.write(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
  std::array<std::uint8_t, 13> ihdr{};
  PutBig32(ihdr.data(), static_cast<std::uint32_t>(width));
  PutBig32(ihdr.data() + 4, static_cast<std::uint32_t>(height));
  ihdr[8] = 8;  // bits a sample
  ihdr[9] = 2;  // RGB
  Chunk("IHDR", ihdr.data(), ihdr.size());
  deflateInit(&z_, Z_BEST_SPEED);  // a viewer's PNG: fast to write, still small for line art
  z_.next_out = chunk_.data();
  z_.avail_out = static_cast<uInt>(chunk_.size());
}

PngWriter::~PngWriter() { deflateEnd(&z_); }

void PngWriter::Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 8> head{};
  PutBig32(head.data(), static_cast<std::uint32_t>(size));
  std::memcpy(head.data() + 4, type, 4);
  uLong crc = crc32(0, head.data() + 4, 4);
  // zlib's crc32 answers its initial value for no buffer: IEND has no
  // data, and its CRC is that of its type alone.
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::array<std::uint8_t, 4> tail{};
  PutBig32(tail.data(), static_cast<std::uint32_t>(crc));
  out_.write(reinterpret_cast<const char*>(head.data()), head.size());
  out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out_.write(reinterpret_cast<const char*>(tail.data()), tail.size());
}

void PngWriter::Drain(int flush) {
  for (;;) {
    int status = deflate(&z_, flush);
    bool full = z_.avail_out == 0;
    if (full || (flush == Z_FINISH && status == Z_STREAM_END)) {
      std::size_t used = chunk_.size() - z_.avail_out;
      if (used > 0) Chunk("IDAT", chunk_.data(), used);
      z_.next_out = chunk_.data();
      z_.avail_out = static_cast<uInt>(chunk_.size());
    }
    if (flush == Z_FINISH ? status == Z_STREAM_END : (!full && z_.avail_in == 0)) return;
    if (status != Z_OK && status != Z_BUF_ERROR) return;
  }
}

void PngWriter::Row(const std::vector<std::uint8_t>& rgb) {
  filtered_.resize(rgb.size() + 1);
  filtered_[0] = kNoFilter;
  std::memcpy(filtered_.data() + 1, rgb.data(), rgb.size());
  z_.next_in = filtered_.data();
  z_.avail_in = static_cast<uInt>(filtered_.size());
  Drain(Z_NO_FLUSH);
}

bool PngWriter::Finish() {
  if (!finished_) {
    z_.next_in = nullptr;
    z_.avail_in = 0;
    Drain(Z_FINISH);
    Chunk("IEND", nullptr, 0);
    finished_ = true;
  }
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace view
