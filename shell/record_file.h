// The one way the run and the formats touch InputFile and OutputFile:
// files of records, read and written through their buffers, each
// operation tested where the run needs it. A failure stops the run with
// its code through the failure path.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "shell/failure.h"
#include "shell/stop_rule.h"

namespace shell {

// The run's two files: the input, a file of one-byte records, and the
// output, a file of records of the profile's size.
extern platform::File InputFile;
extern platform::File OutputFile;

// What a fresh process starts with: both files closed.
void ResetRecordFiles();
// Closes what a run left open, as the process's end would.
void AbandonRecordFiles();

// ---------------------------------------------------------------- the run

void OpenInputFile(std::string_view name, platform::ReadAhead ahead);
// OutputFile is a file of records of `record_size` bytes.
void CreateOutputFile(std::string_view name, int record_size);
void CloseInputFile();
void CloseOutputFile();

inline std::int64_t InputPosition() { return platform::ReadPosition(InputFile); }

// The end test: whether the read position has reached the size of the
// input as it is now. A failed size query stops the run with its code.
inline bool InputAtEnd(CodeLocation where = CodeLocation::Here()) {
  bool at_end = false;
  if (int code = platform::ReachedEnd(InputFile, at_end)) Raise(code, where);
  return at_end;
}

// ---------------------------------------------------------------- the input
// Each read is tested as it returns: 100 when the file ends first.

inline std::uint8_t ReadInputByte(CodeLocation where = CodeLocation::Here()) {
  std::uint8_t byte = 0;
  if (int code = platform::ReadByte(InputFile, byte)) Raise(code, where);
  return byte;
}

// A 16-bit word, low byte first; both bytes are read before the test.
inline std::int16_t ReadInputWord(CodeLocation where = CodeLocation::Here()) {
  std::array<std::uint8_t, 2> bytes{};
  if (int code = platform::ReadBytes(InputFile, bytes.data(), bytes.size())) Raise(code, where);
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

// Two 16-bit words, low byte first, read as one block: as low word and
// high word of the result.
inline std::uint32_t WordPairAt(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<std::uint32_t>(bytes[3]) << 24;
}
[[gnu::noinline, gnu::cold]] std::uint32_t ReadInputWordPairAcross(CodeLocation where);
inline std::uint32_t ReadInputWordPair(CodeLocation where = CodeLocation::Here()) {
  const std::uint8_t* bytes = platform::Take(InputFile, 4);
  return bytes != nullptr ? WordPairAt(bytes) : ReadInputWordPairAcross(where);
}

// The next `count` bytes of the input, taken in place; nullptr when fewer
// are buffered (then read them with ReadInputBytes).
inline const std::uint8_t* TakeInputBytes(std::size_t count) { return platform::Take(InputFile, count); }

// For a burst of records that cannot fail (shell/translation_run.h): the
// input bytes buffered, the room in the output buffer, the position at
// which the end test would ask for the size; and handing over what the
// burst took and wrote.
inline const std::uint8_t* BufferedInput(std::size_t& count) { return platform::Buffered(InputFile, count); }
inline std::uint8_t* OutputRoomLeft(std::size_t& count) { return platform::RoomLeft(OutputFile, count); }
inline std::int64_t InputEndTestAt() { return platform::KnownSize(InputFile); }
inline void TakeBufferedInput(std::size_t count) { platform::Skip(InputFile, count); }

inline void ReadInputBytes(std::uint8_t* bytes, std::size_t count, CodeLocation where = CodeLocation::Here()) {
  if (int code = platform::ReadBytes(InputFile, bytes, count)) Raise(code, where);
}

// ---------------------------------------------------------------- the output

// One write of `count` bytes, tested at once.
inline void WriteOutputBytes(const std::uint8_t* bytes, std::size_t count, CodeLocation where = CodeLocation::Here()) {
  if (int code = platform::WriteBytes(OutputFile, bytes, count)) Raise(code, where);
}

inline void WriteOutputByte(std::uint8_t byte, CodeLocation where = CodeLocation::Here()) {
  WriteOutputBytes(&byte, 1, where);
}

// Room for up to `count` bytes at the end of the output buffer, to fill in
// place and hand over with CommitOutput as one write; nullptr when the
// buffer lacks it (then write them with WriteOutputBytes).
inline std::uint8_t* OutputRoom(std::size_t count) { return platform::Room(OutputFile, count); }
inline void CommitOutput(std::size_t count) { platform::Commit(OutputFile, count); }

// Stores words low byte first.
template <std::size_t Count>
void StoreLittleEndian(std::uint8_t* bytes, const std::array<std::int16_t, Count>& words) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, words.data(), Count * 2);
    return;
  }
  for (std::size_t i = 0; i < Count; ++i) {
    auto bits = static_cast<std::uint16_t>(words[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
}

// Whole 16-bit words, low byte first, in one write tested at once: stored
// straight into the output buffer when it has room.
template <std::size_t Count>
void WriteOutputWords(const std::array<std::int16_t, Count>& words, CodeLocation where = CodeLocation::Here()) {
  if (std::uint8_t* room = platform::Room(OutputFile, Count * 2)) {
    StoreLittleEndian(room, words);
    platform::Commit(OutputFile, Count * 2);
    return;
  }
  std::array<std::uint8_t, Count * 2> bytes;
  StoreLittleEndian(bytes.data(), words);
  WriteOutputBytes(bytes.data(), bytes.size(), where);
}

inline void WriteOutputWord(std::int16_t word, CodeLocation where = CodeLocation::Here()) {
  WriteOutputWords(std::array<std::int16_t, 1>{word}, where);
}

// Words of a group whose test comes later, with TestOutput; a stop in
// between wins over a failure of theirs (shell/stop_rule.h). While a code
// is pending they write nothing.
template <std::size_t Count>
void WriteOutputWordsUntested(const std::array<std::int16_t, Count>& words) {
  if (!UntestedGroupOpen()) OpenUntestedGroup(platform::Position(OutputFile));
  if (PendingIoError != 0) return;
  std::array<std::uint8_t, Count * 2> bytes;
  StoreLittleEndian(bytes.data(), words);
  Pend(platform::WriteBytes(OutputFile, bytes.data(), bytes.size()));
}

// The test that closes an untested group.
inline void TestOutput(CodeLocation where = CodeLocation::Here()) {
  CloseUntestedGroup();
  CheckIo(where);
}

// Moves OutputFile to a record number; the next write goes there.
void SeekOutputRecord(std::int64_t record, CodeLocation where = CodeLocation::Here());

}  // namespace shell
