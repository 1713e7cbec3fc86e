#include "shell/failure.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace shell {

TerminationRecord TerminationState;
std::int16_t PendingIoError = 0;

namespace {

bool g_terminating = false;

constexpr std::int64_t kAllWritesChecked = std::numeric_limits<std::int64_t>::max();

std::string_view BaseFileName(const char* path) {
  std::string_view name = path;
  std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

[[noreturn]] void Terminate(std::int16_t code, const std::source_location* where,
                            std::int64_t unchecked_from = kAllWritesChecked) {
  g_terminating = true;
  // Output is buffered, so a write that failed may only show now. Every
  // buffered byte was written before this stop; if a test of the run came
  // after the failed write, that failure is the one the run stops with.
  std::int64_t failed_at = 0;
  if (int failure = platform::FlushOpenFiles(failed_at); failure != 0 && failed_at < unchecked_from) {
    code = static_cast<std::int16_t>(failure);
    static const std::source_location flush_location = std::source_location::current();
    where = &flush_location;
  }

  TerminationState.code = code;
  TerminationState.hasErrorLocation = where != nullptr;
  if (where != nullptr) TerminationState.errorLocation = *where;

  while (ExitHandler handler = TerminationState.exitHandler) {
    TerminationState.exitHandler = nullptr;
    PendingIoError = 0;
    handler();
  }

  platform::ConsoleClose();
  if (TerminationState.hasErrorLocation) {
    char line[320];
    int n = std::snprintf(line, sizeof line, "Runtime error %03d at %.*s:%u.\n", code & 0xFF,
                          static_cast<int>(BaseFileName(TerminationState.errorLocation.file_name()).size()),
                          BaseFileName(TerminationState.errorLocation.file_name()).data(),
                          static_cast<unsigned>(TerminationState.errorLocation.line()));
    if (n > 0) platform::WriteStandardOutput({line, static_cast<std::size_t>(n)});
  }
  platform::ProcessExit(TerminationState.code);
}

}  // namespace

void AbortRun(std::int16_t code, std::source_location where) { Terminate(code, &where); }

void AbortRunBeforeCheck(std::int16_t code, std::int64_t unchecked_from, std::source_location where) {
  Terminate(code, &where, unchecked_from);
}

void EndProgram() { Terminate(0, nullptr); }

void StopOnUserBreak() { Terminate(kUserBreak, nullptr); }

bool TerminationStarted() { return g_terminating; }

}  // namespace shell
