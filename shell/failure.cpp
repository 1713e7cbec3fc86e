#include "shell/failure.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"
#include "shell/record_file.h"

namespace shell {

TerminationRecord TerminationState;
std::int16_t PendingIoError = 0;

namespace {

constexpr std::int16_t kUserBreak = 255;

bool g_terminating = false;

std::string_view BaseFileName(const char* path) {
  std::string_view name = path;
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

[[noreturn]] void Terminate(std::int16_t code, const CodeLocation* where) {
  g_terminating = true;
  // Output is buffered, so a write that failed may only show now; if an
  // unbuffered run would have stopped at it already, it is the failure.
  if (std::int16_t failure = SettleWrites()) {
    static constexpr CodeLocation kLateWrite = CodeLocation::Here();
    code = failure;
    if (where == nullptr) where = &kLateWrite;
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
    std::string_view file = BaseFileName(TerminationState.errorLocation.file);
    char line[320];
    int n = std::snprintf(line, sizeof line, "Runtime error %03d at %.*s:%u.\n", code & 0xFF,
                          static_cast<int>(file.size()), file.data(), TerminationState.errorLocation.line);
    if (n > 0) platform::WriteStandardOutput({line, static_cast<std::size_t>(n)});
  }
  g_terminating = false;  // nothing runs after this; a test double may start a new run
  platform::ProcessExit(TerminationState.code);
}

}  // namespace

void AbortRun(std::int16_t code, CodeLocation where) { Terminate(code, &where); }

void EndProgram() { Terminate(0, nullptr); }

void StopOnUserBreak() { Terminate(kUserBreak, nullptr); }

void StopOnTermination(int signal_number) {
  g_terminating = true;
  if (std::int16_t failure = SettleWrites()) AbortRun(failure);
  platform::ConsoleClose();
  g_terminating = false;
  platform::EndByTermination(signal_number);
}

bool TerminationStarted() { return g_terminating; }

}  // namespace shell
