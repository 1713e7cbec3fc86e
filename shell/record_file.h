// Reads and writes of files of records. A failure leaves its code in
// PendingIoError for the next CheckIo; while a code is pending they do
// nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.h"
#include "shell/failure.h"

namespace shell {

inline void Pend(int code) {
  if (code != 0) PendingIoError = static_cast<std::int16_t>(code);
}

inline std::uint8_t ReadRecordByte(platform::File& file) {
  std::uint8_t byte = 0;
  if (PendingIoError == 0) Pend(platform::ReadByte(file, byte));
  return byte;
}

// A 16-bit word, low byte first; both bytes are read before a failure
// can be raised.
inline std::int16_t ReadRecordWord(platform::File& file) {
  std::array<std::uint8_t, 2> bytes{};
  if (PendingIoError == 0) Pend(platform::ReadBytes(file, bytes.data(), bytes.size()));
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

inline void WriteRecordByte(platform::File& file, std::uint8_t byte) {
  if (PendingIoError == 0) Pend(platform::WriteByte(file, byte));
}

// Words, low byte first, handed over in one piece.
template <std::size_t Count>
inline void WriteRecordWords(platform::File& file, const std::array<std::int16_t, Count>& words) {
  std::array<std::uint8_t, Count * 2> bytes;
  for (std::size_t i = 0; i < Count; ++i) {
    auto bits = static_cast<std::uint16_t>(words[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  if (PendingIoError == 0) Pend(platform::WriteBytes(file, bytes.data(), bytes.size()));
}

inline void WriteRecordWord(platform::File& file, std::int16_t word) {
  WriteRecordWords(file, std::array<std::int16_t, 1>{word});
}

inline void SeekRecordFile(platform::File& file, std::int64_t offset) {
  if (PendingIoError == 0) Pend(platform::Seek(file, offset));
}

inline void CloseRecordFile(platform::File& file) {
  if (PendingIoError == 0) Pend(platform::Close(file));
}

}  // namespace shell
