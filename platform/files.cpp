// The buffers of open files, over the host's file calls.
#include "platform/files.h"

#include <algorithm>

#include "platform/host.h"

namespace platform {
namespace {

int Open(File& file, FileHandle handle, bool writing, std::int64_t size) {
  file.handle = handle;
  file.open = true;
  file.writing = writing;
  file.base = 0;
  file.size = size < 0 ? 0 : size;
  file.known_size = file.size;
  file.next = 0;
  file.end = 0;
  file.failure = io::kOk;
  file.failed_at = 0;
  return io::kOk;
}

}  // namespace

Lookup LookUp(std::string_view name) { return host::LookUp(name); }

int OpenForReading(File& file, std::string_view name) {
  FileHandle handle = -1;
  std::int64_t size = 0;
  if (int code = host::OpenExisting(name, handle, size)) return code;
  return Open(file, handle, false, size);
}

int CreateForWriting(File& file, std::string_view name) {
  FileHandle handle = -1;
  if (int code = host::Create(name, handle)) return code;
  return Open(file, handle, true, 0);
}

int Refill(File& file) {
  std::size_t got = 0;
  if (int code = host::Read(file.handle, file.buffer.data(), file.buffer.size(), got)) return code;
  if (got == 0) return io::kReadPastEnd;
  file.base += static_cast<std::int64_t>(file.end);
  file.next = 0;
  file.end = got;
  // A short read found the end: the file is this long now.
  if (got < file.buffer.size()) file.known_size = file.base + static_cast<std::int64_t>(got);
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
    if (int code = host::Write(file.handle, file.buffer.data(), file.end, stored)) {
      file.failure = code;
      file.failed_at = file.base + static_cast<std::int64_t>(stored);
    }
  }
  // After a failure the bytes are dropped: nothing may follow the gap.
  file.base += static_cast<std::int64_t>(file.end);
  file.end = 0;
  return file.failure;
}

int ReadAcross(File& file, std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (file.next == file.end)
      if (int code = Refill(file)) return code;
    std::size_t part = std::min(file.end - file.next, count);
    std::memcpy(bytes, file.buffer.data() + file.next, part);
    file.next += part;
    bytes += part;
    count -= part;
  }
  return io::kOk;
}

int WriteAcross(File& file, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (file.end == file.buffer.size())
      if (int code = Flush(file)) return code;
    std::size_t part = std::min(file.buffer.size() - file.end, count);
    std::memcpy(file.buffer.data() + file.end, bytes, part);
    file.end += part;
    bytes += part;
    count -= part;
  }
  return io::kOk;
}

int Seek(File& file, std::int64_t offset) {
  if (file.writing)
    if (int code = Flush(file)) return code;
  if (int code = host::Seek(file.handle, offset)) return code;
  file.base = offset;
  file.next = 0;
  file.end = 0;
  return io::kOk;
}

int Close(File& file) {
  int code = file.writing ? Flush(file) : io::kOk;
  int closed = host::Close(file.handle);
  if (code == io::kOk) code = closed;
  file.open = false;
  file.handle = -1;
  return code;
}

}  // namespace platform
