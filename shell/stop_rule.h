// Which failure a stop of the run reports, decided in one place.
//
// The rule. Output is buffered, so a write that failed shows only when its
// buffer is flushed, possibly after the run has stopped for another
// reason: an abort with its own code, a user break, a termination signal
// or the normal end. At every stop the output is flushed, and then:
//   - a failed write is the stop's code (101, or the host's code for it),
//     whatever stopped the run, because the run would have stopped at the
//     test that follows that write;
//   - except when the first byte it lost was handed over inside the
//     untested group of writes still open at the stop: that group's test
//     is never reached, so the stop keeps its own code.
// Only the first failed write of a file counts; nothing is written after
// it. Once a stop is being settled, a break or signal starts no other.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/files.h"
#include "platform/host.h"

namespace shell {

// Output offset at which the untested group now open began; kNoGroup when
// none is open.
inline constexpr std::int64_t kNoGroup = std::numeric_limits<std::int64_t>::max();

// The rule itself: true when the failed write is the code of the stop. A
// write whose wait for room a break ended failed nothing: the break is
// the stop.
constexpr bool WriteFailureWins(platform::WriteFailure failure, std::int64_t untested_from) {
  return failure.code != platform::io::kOk && failure.code != platform::host::kInterrupted &&
         failure.at < untested_from;
}

// The untested group of writes: opened at an output offset by its first
// write, closed by its test.
void OpenUntestedGroup(std::int64_t at);
bool UntestedGroupOpen();
void CloseUntestedGroup();

// For every stop: flushes OutputFile and returns the code of the failed
// write that wins over the stop's own code by the rule, or 0. From its
// first call on, StopInProgress is true.
std::int16_t SettleStop();
bool StopInProgress();

// What a fresh process starts with.
void ResetStopRule();

}  // namespace shell
