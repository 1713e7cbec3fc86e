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

  int OpenForReading(std::string_view name);
  int CreateForWriting(std::string_view name);
  void UseStandardOutput();
  // Writes what is buffered and closes the file; the first failure's code.
  int Close();
  // The first failed call's code, 0 for none.
  int failure() const { return failure_; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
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

class InputFileStream : public std::istream {
 public:
  InputFileStream() : std::istream(&buffer_) {}
  // The code of the failure model, 0 when the file is open.
  int Open(std::string_view name) {
    int code = buffer_.OpenForReading(name);
    if (code != 0) setstate(std::ios::failbit);
    return code;
  }
  int failure() const { return buffer_.failure(); }

 private:
  HostFileBuffer buffer_;
};

class OutputFileStream : public std::ostream {
 public:
  OutputFileStream() : std::ostream(&buffer_) {}
  int Create(std::string_view name) {
    int code = buffer_.CreateForWriting(name);
    if (code != 0) setstate(std::ios::badbit);
    return code;
  }
  void UseStandardOutput() { buffer_.UseStandardOutput(); }
  // Writes the rest and closes; the first failure's code, 0 for none.
  int Close() {
    int code = buffer_.Close();
    if (code != 0) setstate(std::ios::badbit);
    return code;
  }

 private:
  HostFileBuffer buffer_;
};

}  // namespace platform
