// The buffers of open files, over the host's file calls.
#include "platform/files.h"

#include <algorithm>

#include "platform/host.h"

namespace platform {
namespace {

// The buffer not in use, which a read ahead fills.
std::uint8_t* Other(File& file) { return file.data == file.buffer.data() ? file.spare.data() : file.buffer.data(); }

// Waits for a read ahead whose bytes will not be taken (a seek, a close).
void DropReadAhead(File& file) {
  if (!file.reading_ahead) return;
  std::size_t got = 0;
  (void)host::FinishRead(file.handle, Other(file), kFileBufferSize, got);
  file.reading_ahead = false;
}

int Open(File& file, FileHandle handle, bool writing, std::int64_t size) {
  // A File may be reused, so a read still running is finished while file.handle and the spare
  // buffer still belong to the old file.
  DropReadAhead(file);
  file.handle = handle;
  file.open = true;
  file.writing = writing;
  file.base = 0;
  // A device reports -1. Kept as 0, it makes ReachedEnd turn to ConfirmEnd from the first call.
  file.size = size < 0 ? 0 : size;
  file.known_size = file.size;
  file.next = 0;
  file.end = 0;
  file.failure = io::kOk;
  file.failed_at = 0;
  file.data = file.buffer.data();
  file.read_ahead = false;
  return io::kOk;
}

}  // namespace

Lookup LookUp(std::string_view name) { return host::LookUp(name); }

int OpenForReading(File& file, std::string_view name, ReadAhead ahead) {
  FileHandle handle = -1;
  std::int64_t size = 0;
  if (int code = host::OpenExisting(name, handle, size)) return code;
  Open(file, handle, false, size);
  // Set after Open, which resets it to false.
  file.read_ahead = ahead == ReadAhead::Yes;
  return io::kOk;
}

int CreateForWriting(File& file, std::string_view name) {
  FileHandle handle = -1;
  if (int code = host::Create(name, handle)) return code;
  return Open(file, handle, true, 0);
}

int Refill(File& file) {
  std::size_t got = 0;
  // A read ahead has filled the other buffer; without one, the buffer in use is read over, as its
  // bytes are all taken by now.
  std::uint8_t* into = file.reading_ahead ? Other(file) : file.data;
  int code = file.reading_ahead ? host::FinishRead(file.handle, into, kFileBufferSize, got)
                                : host::Read(file.handle, into, kFileBufferSize, got);
  file.reading_ahead = false;
  if (code) return code;
  // Returning before any position field changes keeps ReadPosition at the end of the file.
  if (got == 0) return io::kReadPastEnd;
  file.data = into;
  // Uses the old end, so it must come before end is replaced: with base 0 and a full buffer of
  // 262144 bytes, base becomes 262144, and a next read of 1000 bytes gives a known size of 263144.
  file.base += static_cast<std::int64_t>(file.end);
  file.next = 0;
  file.end = got;
  if (got < kFileBufferSize) {
    // A short read found the end: the file is this long now. What it may
    // grow by later is read when it is needed, not ahead.
    file.known_size = file.base + static_cast<std::int64_t>(got);
  } else if (file.read_ahead) {
    // Started only after data has moved to the new buffer, so that Other names the one whose bytes
    // are used up.
    file.reading_ahead = host::StartRead(file.handle, Other(file), kFileBufferSize);
  }
  return io::kOk;
}

int ConfirmEnd(File& file, bool& at_end) {
  std::int64_t size = 0;
  if (int code = host::Size(file.handle, size)) return code;
  file.known_size = size < 0 ? 0 : size;
  at_end = ReadPosition(file) >= file.known_size;
  return io::kOk;
}

int Flush(File& file) {
  if (file.end > 0 && file.failure == io::kOk) {
    std::size_t stored = 0;
    if (int code = host::Write(file.handle, file.data, file.end, stored)) {
      file.failure = code;
      // With base 262144 and 100 bytes stored before the error, this is 262244.
      file.failed_at = file.base + static_cast<std::int64_t>(stored);
    }
  }
  // After a failure the bytes are dropped: nothing may follow the gap.
  file.base += static_cast<std::int64_t>(file.end);
  file.end = 0;
  // The first failure stays in the file, so each later Flush, and Close through it, reports it
  // again.
  return file.failure;
}

int ReadAcross(File& file, std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (file.next == file.end)
      if (int code = Refill(file)) return code;
    std::size_t part = std::min(file.end - file.next, count);
    std::memcpy(bytes, file.data + file.next, part);
    file.next += part;
    bytes += part;
    count -= part;
  }
  return io::kOk;
}

int WriteAcross(File& file, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // With 262000 bytes buffered and 1000 to add, 144 fill the buffer, it is flushed, and 856 wait
    // at the start of the empty one.
    if (file.end == kFileBufferSize)
      if (int code = Flush(file)) return code;
    std::size_t part = std::min(kFileBufferSize - file.end, count);
    std::memcpy(file.data + file.end, bytes, part);
    file.end += part;
    bytes += part;
    count -= part;
  }
  return io::kOk;
}

int Seek(File& file, std::int64_t offset) {
  if (file.writing)
    if (int code = Flush(file)) return code;
  // The host allows nothing else to touch the file until the read ahead is finished, so this
  // precedes the seek.
  DropReadAhead(file);
  if (int code = host::Seek(file.handle, offset)) return code;
  file.base = offset;
  file.next = 0;
  file.end = 0;
  return io::kOk;
}

void Abandon(File& file) {
  if (!file.open) return;
  DropReadAhead(file);
  (void)host::Close(file.handle);
  file.open = false;
  file.handle = -1;
  file.end = file.next = 0;
}

int Close(File& file) {
  int code = file.writing ? Flush(file) : io::kOk;
  DropReadAhead(file);
  int closed = host::Close(file.handle);
  // A write failure takes precedence over one from closing, and the handle is closed in either
  // case.
  if (code == io::kOk) code = closed;
  file.open = false;
  file.handle = -1;
  return code;
}

}  // namespace platform
