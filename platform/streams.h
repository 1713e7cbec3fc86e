// Files as C++ streams, for qmview: the host's file calls under
// std::istream and std::ostream, so that its readers and writers stay
// streams while every byte goes through the seam (names as UTF-8, binary
// always, the fault double in tests). A failed call is kept as its code
// of the failure model; the stream then fails as a stream does.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform {

class HostFileBuffer : public std::streambuf {
 public:
  HostFileBuffer() = default;
  ~HostFileBuffer() override;
  HostFileBuffer(const HostFileBuffer&) = delete;
  HostFileBuffer& operator=(const HostFileBuffer&) = delete;

  // A regular file alone (host::kNotRegularFile for any other).
  int OpenRegular(std::string_view name);
  int CreateNewForWriting(std::string_view name);
  // An existing file that is not a regular one (a device, a pipe), for
  // writing into as it is.
  int OpenForWriting(std::string_view name);
  void UseStandardOutput();
  // Writes what is buffered and closes the file; the first failure's code.
  int Close();
  // The first failed call's code, 0 for none.
  int failure() const { return failure_; }
  // The open file's size and when it was last written (host::Modified).
  int SizeAndTime(std::int64_t& size, std::int64_t& modified) const {
    if (int code = host::Size(handle_, size)) return code;
    return host::Modified(handle_, modified);
  }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  void StartReading();
  void StartWriting(bool owned);
  bool FlushWrites();
  void Fail(int code) {
    if (failure_ == 0) failure_ = code;
  }

  FileHandle handle_ = -1;
  bool open_ = false, writing_ = false, owned_ = false;
  std::vector<char> buffer_;
  std::int64_t base_ = 0;  // file offset of the buffer's first byte
  int failure_ = 0;
};

// A termination signal or a break that the host holds, for a program that
// reads and writes through these streams: each buffer's read or write
// asks for it first, and fails once there is one. 0 for none, else the
// signal that ends the process (SIGINT for a break).
int StopSignal();
// What a fresh process starts with: no stop taken.
void ResetStopSignal();

// Whether `name` (a name alone, no folder) is one that CreateReplacing
// gives the temporary file of an output beside it; `output` is then that
// output's name. A process killed while it wrote leaves such files.
bool IsTemporaryName(std::string_view name, std::string_view& output);

class InputFileStream : public std::istream {
 public:
  InputFileStream() : std::istream(&buffer_) {}
  // The code of the failure model, 0 when the file is open; only a
  // regular file is opened (host::kNotRegularFile for any other).
  int OpenRegular(std::string_view name) {
    int code = buffer_.OpenRegular(name);
    if (code != 0) setstate(std::ios::failbit);
    return code;
  }
  int failure() const { return buffer_.failure(); }
  // The open file's size and the time it was last written, as a folder's
  // listing gives them.
  int SizeAndTime(std::int64_t& size, std::int64_t& modified) const { return buffer_.SizeAndTime(size, modified); }

 private:
  HostFileBuffer buffer_;
};

class OutputFileStream : public std::ostream {
 public:
  OutputFileStream() : std::ostream(&buffer_) {}
  ~OutputFileStream() override { Abandon(); }
  // The output `name` made whole or not at all: written to a new file
  // beside it, which Commit renames over it and Abandon (or the stream's
  // end) removes. An existing `name` stays as it was until Commit; one
  // marked read-only is refused (5), as Create refuses it; a device or a
  // pipe is written into directly.
  int CreateReplacing(std::string_view name);
  // Writes the rest, closes and gives the file its name; the first
  // failure's code, 0 for none. After a failure nothing has the name.
  int Commit();
  void Abandon();
  void UseStandardOutput() { buffer_.UseStandardOutput(); }
  // The code of the first write that failed, 0 while none has.
  int failure() const { return buffer_.failure(); }
  // Writes the rest and closes; the first failure's code, 0 for none.
  int Close() {
    int code = buffer_.Close();
    if (code != 0) setstate(std::ios::badbit);
    return code;
  }

 private:
  HostFileBuffer buffer_;
  std::string final_, temporary_;  // while a replacing output is open
};

}  // namespace platform
