#include "platform/process.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace platform {

void ProcessStart() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteStandardOutput(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void ProcessExit(int status) { ::_exit(status & 0xFF); }

}  // namespace platform
