// Files as the translators see them: names looked up as on a case-blind
// disk, buffered reads and writes (one host call per buffer), and failures
// as the run-time error codes of the failure model (0 for success).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/exit_codes.h"
#include "platform/host.h"

namespace platform {

// Run-time error codes that file operations produce.
namespace io {
using formats::exit_code::kAccessDenied;
using formats::exit_code::kFileNotFound;
using formats::exit_code::kGeneralFailure;
using formats::exit_code::kOk;
using formats::exit_code::kPathNotFound;
using formats::exit_code::kReadPastEnd;
using formats::exit_code::kTooManyOpen;
using formats::exit_code::kWriteIncomplete;
using formats::exit_code::kWriteProtected;  // + n: disk condition n
}  // namespace io

inline constexpr std::size_t kFileBufferSize = 256 * 1024;

// An open file with its buffers. Reading: bytes [next, end) of the buffer
// in use are the next bytes of the file, and the host may meanwhile be
// reading the ones after them into the other buffer. Writing: bytes
// [0, end) wait to be written at file offset `base`. Code outside this
// file reads it through the functions below, not its fields.
struct File {
  FileHandle handle = -1;
  bool open = false;
  bool writing = false;
  std::int64_t base = 0;  // file offset of the buffer's first byte
  std::int64_t size = 0;  // size when opened; 0 for a device
  std::int64_t known_size = 0;  // reading: the size last seen, for the end test
  std::size_t next = 0;
  std::size_t end = 0;
  // Writing: the first write that failed, and the offset of its first
  // byte that was not stored. Nothing is written after it.
  int failure = io::kOk;
  std::int64_t failed_at = 0;
  bool read_ahead = false;     // reading: the next buffer is read ahead where the host can
  bool reading_ahead = false;  // the next buffer's bytes are on their way into the other one
  std::array<std::uint8_t, kFileBufferSize> buffer;
  std::array<std::uint8_t, kFileBufferSize> spare;  // the other buffer, when reading ahead
  std::uint8_t* data = buffer.data();  // the buffer in use
};

Lookup LookUp(std::string_view name);

// Whether the next buffer of a file being read is read while this one is
// taken, where the host can (a file on disk): that pays where taking a
// buffer's bytes takes much longer than reading them.
enum class ReadAhead { No, Yes };

// Opens an existing file for reading and takes its size.
int OpenForReading(File& file, std::string_view name, ReadAhead ahead = ReadAhead::No);
// Creates the file, or truncates an existing one, for writing.
int CreateForWriting(File& file, std::string_view name);

// Out-of-line halves of the inline operations below, kept out of line (and
// out of the way) so that the inline halves stay a few instructions.
[[gnu::noinline, gnu::cold]] int Refill(File& file);  // kReadPastEnd at the end of the file
// Asks the host for the size when the position has reached the size last
// seen: the file may have grown since.
[[gnu::noinline, gnu::cold]] int ConfirmEnd(File& file, bool& at_end);
// Writes the buffer out; the code of the file's first failure, if any.
[[gnu::noinline]] int Flush(File& file);
// Reads and writes that run past the end of the buffer.
[[gnu::noinline, gnu::cold]] int ReadAcross(File& file, std::uint8_t* bytes, std::size_t count);
[[gnu::noinline, gnu::cold]] int WriteAcross(File& file, const std::uint8_t* bytes, std::size_t count);

inline int ReadByte(File& file, std::uint8_t& byte) {
  if (file.next == file.end)
    if (int code = Refill(file)) return code;
  byte = file.data[file.next++];
  return io::kOk;
}

// Reads `count` bytes; kReadPastEnd, after taking what is left, when the
// file ends first.
inline int ReadBytes(File& file, std::uint8_t* bytes, std::size_t count) {
  if (file.end - file.next >= count) {
    std::memcpy(bytes, file.data + file.next, count);
    file.next += count;
    return io::kOk;
  }
  return ReadAcross(file, bytes, count);
}

// The bytes buffered and not yet taken, and taking `count` of them.
inline const std::uint8_t* Buffered(const File& file, std::size_t& count) {
  count = file.end - file.next;
  return file.data + file.next;
}
inline void Skip(File& file, std::size_t count) { file.next += count; }
// The size the end test compares the position with until it reaches it.
inline std::int64_t KnownSize(const File& file) { return file.known_size; }

// The next `count` bytes, taken in place; nullptr when fewer are buffered
// (then read them with ReadBytes).
inline const std::uint8_t* Take(File& file, std::size_t count) {
  if (file.end - file.next < count) return nullptr;
  const std::uint8_t* bytes = file.data + file.next;
  file.next += count;
  return bytes;
}

// Looks at the next byte without taking it; `at_end` is set at the end of
// the file, which is not an error here.
inline int PeekByte(File& file, std::uint8_t& byte, bool& at_end) {
  at_end = false;
  if (file.next == file.end) {
    int code = Refill(file);
    if (code == io::kReadPastEnd) {
      at_end = true;
      return io::kOk;
    }
    if (code) return code;
  }
  byte = file.data[file.next];
  return io::kOk;
}

// Takes the byte that PeekByte showed.
inline void SkipByte(File& file) { ++file.next; }

inline int WriteBytes(File& file, const std::uint8_t* bytes, std::size_t count) {
  if (kFileBufferSize - file.end >= count) {
    std::memcpy(file.data + file.end, bytes, count);
    file.end += count;
    return io::kOk;
  }
  return WriteAcross(file, bytes, count);
}

// Room for `count` bytes at the end of the write buffer, to be filled in
// place and handed over with Commit; nullptr when the buffer lacks it.
inline std::uint8_t* Room(File& file, std::size_t count) {
  return kFileBufferSize - file.end >= count ? file.data + file.end : nullptr;
}
inline void Commit(File& file, std::size_t count) { file.end += count; }
// The room left at the end of the write buffer.
inline std::uint8_t* RoomLeft(File& file, std::size_t& count) {
  count = kFileBufferSize - file.end;
  return file.data + file.end;
}

// Bytes consumed (reading) or handed over (writing) so far.
inline std::int64_t Position(const File& file) {
  return file.base + static_cast<std::int64_t>(file.writing ? file.end : file.next);
}
// Position of a file open for reading, without the test.
inline std::int64_t ReadPosition(const File& file) { return file.base + static_cast<std::int64_t>(file.next); }

// Whether the position of a file open for reading has reached the size of
// the file. The size is asked for only when the position reaches the size
// last seen (at most once for each buffer read), so that a file that grows
// while it is read is read to its new end, and one that shrinks ends where
// it now does.
inline int ReachedEnd(File& file, bool& at_end) {
  at_end = false;
  if (ReadPosition(file) < file.known_size) return io::kOk;
  return ConfirmEnd(file, at_end);
}

inline bool IsOpenForWriting(const File& file) { return file.open && file.writing; }
// The size taken when the file was opened; 0 for one that has none.
inline std::int64_t SizeAtOpen(const File& file) { return file.size; }

// The first write of the file that failed: its code (0 for none) and the
// offset of its first byte that was not stored.
struct WriteFailure {
  int code = io::kOk;
  std::int64_t at = 0;
};
inline WriteFailure FirstWriteFailure(const File& file) { return {file.failure, file.failed_at}; }

// Writes what is buffered, then moves to the byte offset.
int Seek(File& file, std::int64_t offset);
// Writes what is buffered and closes the file.
int Close(File& file);
// Closes an open file as the end of a process would: what its buffer
// holds is not written. For a batch, after a file's run has ended.
void Abandon(File& file);

}  // namespace platform
