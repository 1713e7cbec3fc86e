// The single failure path: every failing file operation, value out of
// range, division by zero and user break ends the process through here
// with a run-time error code, which becomes the exit status.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/exit_codes.h"
#include "platform/host.h"

namespace shell {

// A place in the program, taken where a stop is called.
struct CodeLocation {
  const char* file = "";
  unsigned line = 0;
  static constexpr CodeLocation Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

using ExitHandler = void (*)();

// The termination state, with the fields' names as the failure path has
// them.
struct TerminationRecord {
  std::int16_t code = 0;
  std::optional<CodeLocation> errorLocation;  // none for a normal end and a break
  ExitHandler exitHandler = nullptr;
};

extern TerminationRecord TerminationState;

// Code of a file operation that failed and has not yet been raised.
extern std::int16_t PendingIoError;

// Run-time error codes raised directly, not by a file operation.
using formats::exit_code::kDivisionByZero;
using formats::exit_code::kRangeError;
using formats::exit_code::kUserBreak;

// Stops the run with `code`, recording where.
[[noreturn]] void AbortRun(std::int16_t code, CodeLocation where = CodeLocation::Here());

inline void CheckIo(CodeLocation where = CodeLocation::Here()) {
  if (PendingIoError != 0) AbortRun(PendingIoError, where);
}

// A read that waited for data was cut short by a user break or a held
// termination signal: the run stops for it. Whatever was translated is in
// whole records, since a step reads before it writes.
[[noreturn]] void StopOnInterruption();

// A file operation's result: a failure is kept pending for CheckIo.
inline void Pend(int code) {
  if (code == 0) return;
  if (code == platform::host::kInterrupted) StopOnInterruption();
  PendingIoError = static_cast<std::int16_t>(code);
}

// A file operation tested at once. Outside an untested group no code is
// pending, so an operation that succeeds has nothing to raise.
inline void Raise(int code, CodeLocation where) {
  Pend(code);
  CheckIo(where);
}

// The normal end of the program: exit status 0.
[[noreturn]] void EndProgram();

// A user break: exit status kUserBreak, no location.
[[noreturn]] void StopOnUserBreak();

// A termination signal held during the translation: what was translated
// is written out, then the process ends as the signal would.
[[noreturn]] void StopOnTermination(int signal_number);

// Where a run's end goes instead of the end of the process: a batch
// converts many files in one process, each file's run ending in the hook
// with its exit status, or with the termination signal that stopped it
// (its output settled). The hook does not return. None: the process ends.
using RunEndHook = void (*)(int status, int signal_number);
void OnRunEnd(RunEndHook hook);

// What a fresh process starts with: no handler, nothing pending.
void ResetFailurePath();

}  // namespace shell
