#include "platform/streams.h"

#include <atomic>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Size of each buffer and so of one host read; a longer output is flushed in pieces of at most
// this many bytes.
constexpr std::size_t kStreamBufferSize = 64 * 1024;
// How many names beside an output are tried for its temporary file.
constexpr int kTemporaryTries = 100;
// The break's signal, where the host gives none.
constexpr int kBreakSignal = 2;

std::atomic<int> Stop = 0;  // asked by every thread that draws

using paths::FolderOf;

}  // namespace

// The first stop found is latched, since TakeBreak clears the host's flag and a later caller would
// otherwise see no stop. A held termination is asked for before a break.
int StopSignal() {
  if (Stop == 0) {
    if (int held = host::TerminationRequested()) Stop = held;
    else if (host::TakeBreak()) Stop = kBreakSignal;
  }
  return Stop;
}

void ResetStopSignal() { Stop = 0; }

namespace {

// ".NAME.N.tmp", N from 0 below kTemporaryTries.
std::string TemporaryName(std::string_view folder, std::string_view base, int n) {
  return std::string(folder) + "." + std::string(base) + "." + std::to_string(n) + ".tmp";
}

}  // namespace

bool IsTemporaryName(std::string_view name, std::string_view& output) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 1 + 1 + 2 + kEnd.size() || name[0] != '.' || name.substr(name.size() - kEnd.size()) != kEnd)
    return false;
  const std::string_view rest = name.substr(1, name.size() - 1 - kEnd.size());  // NAME.N
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view number = rest.substr(dot + 1);
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9' || number.size() > 2) return false;
    n = n * 10 + (c - '0');
  }
  if (number.empty() || n >= kTemporaryTries || TemporaryName("", rest.substr(0, dot), n) != name) return false;
  output = rest.substr(0, dot);
  return true;
}

int OutputFileStream::CreateReplacing(std::string_view name) {
  if (host::IsReadOnly(name)) {
    setstate(std::ios::badbit);
    return io::kAccessDenied;
  }
  // An output that is a device or a pipe (/dev/null, a FIFO) is written
  // into as it is: a new file renamed over it would take the device's
  // place.
  FileHandle probe = -1;
  std::int64_t size = 0;
  const int found = host::OpenRegular(name, probe, size);
  if (found == io::kOk) host::Close(probe);
  if (found == host::kNotRegularFile) {
    const int code = buffer_.OpenForWriting(name);
    if (code != io::kOk) setstate(std::ios::badbit);
    return code;
  }
  std::string_view folder = FolderOf(name);
  std::string_view base = name.substr(folder.size());
  int code = io::kAccessDenied;
  for (int n = 0; n < kTemporaryTries; ++n) {
    std::string candidate = TemporaryName(folder, base, n);
    code = buffer_.CreateNewForWriting(candidate);
    if (code == io::kOk) {
      final_ = name;
      temporary_ = candidate;
      host::RemoveIfEndedAtOnce(temporary_, true);
      return io::kOk;
    }
    if (code != io::kAccessDenied) break;  // a name taken is tried again; anything else is the failure
  }
  setstate(std::ios::badbit);
  return code;
}

int OutputFileStream::Commit() {
  // Closing comes before the rename because it flushes the last bytes, and a failure there must
  // keep the old file in place.
  int code = buffer_.Close();
  if (!temporary_.empty()) host::RemoveIfEndedAtOnce(temporary_, false);
  if (code == io::kOk && !temporary_.empty()) code = host::Rename(temporary_, final_);
  if (code != io::kOk) {
    setstate(std::ios::badbit);
    // Needs temporary_ still set, so the clear below comes after it. With no temporary name, as
    // for a device, only the close counts.
    Abandon();
  }
  temporary_.clear();
  return code;
}

// Harmless after a successful Commit, which leaves temporary_ empty; the destructor relies on
// this. The file is closed first, since Windows refuses to delete one held open without delete
// sharing.
void OutputFileStream::Abandon() {
  buffer_.Close();
  if (!temporary_.empty()) {
    host::RemoveIfEndedAtOnce(temporary_, false);
    host::Remove(temporary_);
  }
  temporary_.clear();
}

// The code from Close is lost here, so a caller that needs to know about a failed last write
// closes before this.
HostFileBuffer::~HostFileBuffer() { Close(); }

void HostFileBuffer::StartReading() {
  open_ = owned_ = true;
  writing_ = false;
  failure_ = 0;
  base_ = 0;
  buffer_.resize(kStreamBufferSize);
  // An empty get area makes the first read call underflow; nothing is read at opening.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

void HostFileBuffer::StartWriting(bool owned) {
  open_ = writing_ = true;
  // False for standard output: Close then flushes but leaves the handle open.
  owned_ = owned;
  failure_ = 0;
  base_ = 0;
  buffer_.resize(kStreamBufferSize);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int HostFileBuffer::OpenRegular(std::string_view name) {
  std::int64_t size = 0;
  int code = host::OpenRegular(name, handle_, size);
  if (code == io::kOk) StartReading();
  return code;
}

int HostFileBuffer::CreateNewForWriting(std::string_view name) {
  int code = host::CreateNew(name, handle_);
  if (code == io::kOk) StartWriting(true);
  return code;
}

int HostFileBuffer::OpenForWriting(std::string_view name) {
  int code = host::Create(name, handle_);
  if (code == io::kOk) StartWriting(true);
  return code;
}

void HostFileBuffer::UseStandardOutput() {
  handle_ = host::StandardOutputFile();
  StartWriting(false);
}

bool HostFileBuffer::FlushWrites() {
  // Counted before setp moves pptr back to the start; the bytes themselves stay in buffer_ for the
  // write below. On a stop or an earlier failure they are dropped.
  auto count = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (count == 0 || failure_ != 0) return failure_ == 0;
  if (StopSignal() != 0) {
    Fail(host::kInterrupted);
    return false;
  }
  std::size_t stored = 0;
  int code = host::Write(handle_, reinterpret_cast<const std::uint8_t*>(buffer_.data()), count, stored);
  if (code != io::kOk) Fail(code);
  // Advances by what was really stored, even when the write failed part way.
  base_ += static_cast<std::int64_t>(stored);
  return failure_ == 0;
}

int HostFileBuffer::Close() {
  if (!open_) return failure_;
  if (writing_) FlushWrites();
  if (owned_)
    if (int code = host::Close(handle_)) Fail(code);
  open_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return failure_;
}

HostFileBuffer::int_type HostFileBuffer::underflow() {
  if (!open_ || writing_) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Moves the offset past the used-up buffer: after a first full one, from 0 to 65536. At the end
  // of the file the buffer is empty and this adds nothing.
  base_ += egptr() - eback();
  if (StopSignal() != 0) {
    Fail(host::kInterrupted);
    // Emptied so that another underflow does not add the same buffer to base_ again.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return traits_type::eof();
  }
  std::size_t got = 0;
  int code = host::Read(handle_, reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size(), got);
  if (code != io::kOk) {
    Fail(code);
    got = 0;
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

HostFileBuffer::int_type HostFileBuffer::overflow(int_type c) {
  // After a good flush the whole buffer is free, so there is room for c below.
  if (!open_ || !writing_ || !FlushWrites()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int HostFileBuffer::sync() {
  if (open_ && writing_) return FlushWrites() ? 0 : -1;
  return 0;
}

HostFileBuffer::pos_type HostFileBuffer::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) {
  if (!open_ || writing_) return pos_type(off_type(-1));
  // With base_ 65536 and 10 bytes taken from the buffer, the position is 65546, although the
  // host's own file position is already at the buffer's end.
  const std::int64_t here = base_ + (gptr() - eback());
  std::int64_t target = off;
  if (dir == std::ios_base::cur) {
    if (off == 0) return pos_type(here);
    target = here + off;
  } else if (dir == std::ios_base::end) {
    std::int64_t size = -1;
    if (int code = host::Size(handle_, size)) Fail(code);
    if (size < 0) return pos_type(off_type(-1));  // a pipe or a device has no end to seek from
    target = size + off;
  }
  if (target < 0) return pos_type(off_type(-1));
  if (int code = host::Seek(handle_, target)) {
    Fail(code);
    return pos_type(off_type(-1));
  }
  base_ = target;
  // The buffered bytes belong to the old position; dropping them makes the next read start at
  // target.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
  return pos_type(target);
}

HostFileBuffer::pos_type HostFileBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace platform
