// The single failure path: every failing file operation, value out of
// range, division by zero and user break ends the process through here
// with a run-time error code, which becomes the exit status.
#pragma once

#include <cstdint>
#include <limits>
#include <source_location>

namespace shell {

using ExitHandler = void (*)();

struct TerminationRecord {
  std::int16_t code = 0;
  bool hasErrorLocation = false;
  std::source_location errorLocation;
  ExitHandler exitHandler = nullptr;
};

extern TerminationRecord TerminationState;

// Code of a file operation that failed and has not yet been raised.
extern std::int16_t PendingIoError;

// Run-time error codes raised directly, not by a file operation.
inline constexpr std::int16_t kDivisionByZero = 200;
inline constexpr std::int16_t kRangeError = 201;
inline constexpr std::int16_t kUserBreak = 255;

// Stops the run with `code`, recording where.
[[noreturn]] void AbortRun(std::int16_t code, std::source_location where = std::source_location::current());

// As AbortRun, for a stop that comes after writes not yet tested: output
// bytes from offset `unchecked_from` on. A failure among them stays
// pending and `code` wins over it; a failure before them wins over `code`.
[[noreturn]] void AbortRunBeforeCheck(std::int16_t code, std::int64_t unchecked_from,
                                      std::source_location where = std::source_location::current());

inline void CheckIo(std::source_location where = std::source_location::current()) {
  if (PendingIoError != 0) AbortRun(PendingIoError, where);
}

// The normal end of the program: exit status 0.
[[noreturn]] void EndProgram();

// A user break: exit status 255, no location.
[[noreturn]] void StopOnUserBreak();

// True once the termination path has been entered.
bool TerminationStarted();

}  // namespace shell
