/*
 * Ends a run. Stops with a code go through Terminate, which settles the output, lets exit handlers
 * change the shared TerminationState, closes the console and prints the location if one remains. A
 * termination signal bypasses the handlers unless settling fails. Both paths finish in EndRun,
 * which prefers the hook to ending the process.
 */
#include "shell/failure.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/host.h"
#include "shell/screen.h"
#include "shell/stop_rule.h"

namespace shell {

TerminationRecord TerminationState;
std::int16_t PendingIoError = 0;

namespace {

RunEndHook RunEnd = nullptr;

[[noreturn]] void EndRun(int status, int signal_number) {
  if (RunEnd != nullptr) RunEnd(status, signal_number);
  if (signal_number != 0) platform::host::EndByTermination(signal_number);
  platform::host::ProcessExit(status);
}

// The compiler's path of a source file, whichever host built it: both
// slashes, not the running host's separators.
std::string_view BaseFileName(const char* path) {
  std::string_view name = path;
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

[[noreturn]] void Terminate(std::int16_t code, std::optional<CodeLocation> where) {
  // A failure while settling replaces the code, so even EndProgram's 0 can end as an error; a
  // location already given is kept.
  if (std::int16_t failure = SettleStop()) {
    static constexpr CodeLocation kLateWrite = CodeLocation::Here();
    code = failure;
    if (!where) where = kLateWrite;
  }

  TerminationState.code = code;
  TerminationState.errorLocation = where;

  // Unhooked before its call, a handler that stops the run again is not re-entered, while one it
  // installs runs next.
  while (ExitHandler handler = TerminationState.exitHandler) {
    TerminationState.exitHandler = nullptr;
    PendingIoError = 0;
    handler();
  }

  platform::ConsoleClose();
  // Read after the handlers, so one that clears the location suppresses this line.
  if (const std::optional<CodeLocation>& location = TerminationState.errorLocation) {
    std::string_view file = BaseFileName(location->file);
    char line[320];
    int n = std::snprintf(line, sizeof line, "Runtime error %03d at %.*s:%u.\n", code & 0xFF,
                          static_cast<int>(file.size()), file.data(), location->line);
    if (n > 0) platform::host::WriteStandardOutput({line, static_cast<std::size_t>(n)});
  }
  EndRun(TerminationState.code, 0);
}

}  // namespace

void AbortRun(std::int16_t code, CodeLocation where) { Terminate(code, where); }

void EndProgram() { Terminate(0, std::nullopt); }

void StopOnUserBreak() { Terminate(kUserBreak, std::nullopt); }

void StopOnTermination(int signal_number) {
  if (std::int16_t failure = SettleStop()) AbortRun(failure);
  platform::ConsoleClose();
  EndRun(0, signal_number);
}

void StopOnInterruption() {
  // Tested first, so a held signal wins over a break.
  if (int signal_number = platform::host::TerminationRequested()) StopOnTermination(signal_number);
  ActOnBreak();
  StopOnUserBreak();  // a break the host saw but did not flag
}

void OnRunEnd(RunEndHook hook) { RunEnd = hook; }

void ResetFailurePath() {
  // The RunEnd hook stays installed.
  TerminationState = {};
  PendingIoError = 0;
}

}  // namespace shell
