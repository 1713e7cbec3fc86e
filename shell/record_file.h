// The one way the run and the formats touch InputFile and OutputFile:
// files of records, read and written through their buffers, each
// operation tested where the run needs it. A failure stops the run with
// its code through the failure path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/files.h"
#include "shell/failure.h"
#include "shell/translation_run.h"

namespace shell {

inline void Pend(int code) {
  if (code != 0) PendingIoError = static_cast<std::int16_t>(code);
}

// Output offset at which the untested group of writes now open began;
// kNoUntestedGroup when none is.
inline constexpr std::int64_t kNoUntestedGroup = std::numeric_limits<std::int64_t>::max();
extern std::int64_t UntestedFrom;

// ---------------------------------------------------------------- the run

void OpenInputFile(std::string_view name);
// OutputFile is a file of records of `record_size` bytes.
void CreateOutputFile(std::string_view name, int record_size);
void CloseInputFile();
void CloseOutputFile();

inline std::int64_t InputPosition() { return platform::Position(InputFile); }

// ---------------------------------------------------------------- the input
// Each read is tested as it returns: 100 when the file ends first.

inline std::uint8_t ReadInputByte(CodeLocation where = CodeLocation::Here()) {
  std::uint8_t byte = 0;
  Pend(platform::ReadByte(InputFile, byte));
  CheckIo(where);
  return byte;
}

// A 16-bit word, low byte first; both bytes are read before the test.
inline std::int16_t ReadInputWord(CodeLocation where = CodeLocation::Here()) {
  std::array<std::uint8_t, 2> bytes{};
  Pend(platform::ReadBytes(InputFile, bytes.data(), bytes.size()));
  CheckIo(where);
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

inline void ReadInputBytes(std::uint8_t* bytes, std::size_t count, CodeLocation where = CodeLocation::Here()) {
  Pend(platform::ReadBytes(InputFile, bytes, count));
  CheckIo(where);
}

// ---------------------------------------------------------------- the output

// One write of `count` bytes, tested at once.
inline void WriteOutputBytes(const std::uint8_t* bytes, std::size_t count, CodeLocation where = CodeLocation::Here()) {
  Pend(platform::WriteBytes(OutputFile, bytes, count));
  CheckIo(where);
}

inline void WriteOutputByte(std::uint8_t byte, CodeLocation where = CodeLocation::Here()) {
  WriteOutputBytes(&byte, 1, where);
}

template <std::size_t Count>
std::array<std::uint8_t, Count * 2> LittleEndian(const std::array<std::int16_t, Count>& words) {
  std::array<std::uint8_t, Count * 2> bytes;
  for (std::size_t i = 0; i < Count; ++i) {
    auto bits = static_cast<std::uint16_t>(words[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return bytes;
}

// Whole 16-bit words, low byte first, in one write tested at once.
template <std::size_t Count>
void WriteOutputWords(const std::array<std::int16_t, Count>& words, CodeLocation where = CodeLocation::Here()) {
  auto bytes = LittleEndian(words);
  WriteOutputBytes(bytes.data(), bytes.size(), where);
}

inline void WriteOutputWord(std::int16_t word, CodeLocation where = CodeLocation::Here()) {
  WriteOutputWords(std::array<std::int16_t, 1>{word}, where);
}

// Words of a group whose test comes later, with TestOutput; a stop in
// between wins over a failure of theirs. While a code is pending they
// write nothing.
template <std::size_t Count>
void WriteOutputWordsUntested(const std::array<std::int16_t, Count>& words) {
  if (UntestedFrom == kNoUntestedGroup) UntestedFrom = platform::Position(OutputFile);
  if (PendingIoError != 0) return;
  auto bytes = LittleEndian(words);
  Pend(platform::WriteBytes(OutputFile, bytes.data(), bytes.size()));
}

// The test that closes an untested group.
inline void TestOutput(CodeLocation where = CodeLocation::Here()) {
  UntestedFrom = kNoUntestedGroup;
  CheckIo(where);
}

// Moves OutputFile to a record number; the next write goes there.
void SeekOutputRecord(std::int64_t record, CodeLocation where = CodeLocation::Here());

// ---------------------------------------------------------------- stops

// For a stop of the run: writes out what OutputFile buffers, and returns
// the code of a write failure that an unbuffered run would already have
// stopped at, or 0.
std::int16_t SettleWrites();

}  // namespace shell
