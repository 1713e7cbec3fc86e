// A FIFO with a writer of the test's own, for runs that must wait on a
// read.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

// A FIFO in the test's directory with a writer of the test's own, so that
// a read of it waits for data that never comes.
class WaitingFifo {
 public:
  WaitingFifo(const TempDir& dir, const std::string& name) {
    std::string path = (dir / name).string();
    if (mkfifo(path.c_str(), 0644) == 0) fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~WaitingFifo() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace testing_support
