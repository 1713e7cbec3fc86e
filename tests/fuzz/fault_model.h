// One fault per fuzz input, taken from its first bytes, and what a run
// must then leave, worked out from the fault-free run alone: the exit
// status (or the signal) and the output, which is always a prefix of
// what the fault-free run handed over, or its end result.
//
// The model follows the host the tests link (tests/fault/): reads and
// writes of whole buffers, a write that fails storing what fits of the
// room or nothing, the break tested after each console text, a held
// termination signal asked for after each step.
#pragma once

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/fault/fault_host.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/gem_format.h"

namespace fuzz {

using testing_support::StepEnd;

enum class FaultKind { None, Room, FailingWrite, FailingRead, RefusedOpen, Break, Terminate, kCount };

struct Fault {
  FaultKind kind = FaultKind::None;
  std::uint32_t param = 0;  // scaled to the run by Expect
  int code = 0;             // for a failing read, write or open
};

// Kind, three bytes of parameter, the code.
inline constexpr std::size_t kFaultBytes = 5;

// Codes a host can fail a call with.
inline constexpr std::array<int, 12> kHostCodes{2, 3, 4, 5, 101, 150, 151, 152, 154, 156, 158, 162};

// The fault at the start of `data`; `at` moves past it. Short inputs get
// none.
inline Fault TakeFault(const std::uint8_t* data, std::size_t size, std::size_t& at) {
  Fault f;
  if (size < kFaultBytes) {
    at = size;
    return f;
  }
  f.kind = static_cast<FaultKind>(data[0] % static_cast<int>(FaultKind::kCount));
  f.param = static_cast<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16);
  f.code = kHostCodes[data[4] % kHostCodes.size()];
  at = kFaultBytes;
  return f;
}

// The fault-free run, as a plain reading of the formats has it.
struct Trace {
  int status = 0;
  bool created = true;            // false: the run stopped before creating the output
  Bytes handed;                   // every byte handed to the output, in order, before any patch
  Bytes final;                    // the output as the fault-free run leaves it
  Bytes first_patch_only;         // quillan: handed with the first of its two patches
  int patch_writes = 0;           // host writes after the data: quillan's two patches
  std::size_t input_size = 0;
  std::size_t header_needs = 0;   // input read before the first step (the raster's header)
  std::size_t before_steps = 0;   // output handed before the first step
  std::vector<StepEnd> steps;     // the steps completed
  std::size_t stop_needs = 0;     // input the stopping step needed; past the end for 100
  std::size_t untested_from = std::numeric_limits<std::size_t>::max();  // a stop inside an untested group
};

struct Outcome {
  int status = 0;         // -1 when ended by a signal
  bool created = true;
  Bytes output;
};

inline Bytes Head(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

// Output handed over when the run stops in the step that reads input
// byte `offset` first (the step's own writes come after its reads).
inline std::size_t HandedBeforeReading(const Trace& t, std::size_t offset) {
  if (offset < t.header_needs) return 0;
  std::size_t handed = t.before_steps;
  for (const StepEnd& step : t.steps) {
    if (step.input > offset) return handed;
    handed = step.output;
  }
  return handed;
}

inline constexpr int kChecksBeforeTheFiles = 6;  // the banner and announcement lines

// The console checks of the run after the first six: one after each step
// that moves the percentage on, then one after the completion line. Each
// entry is the output the run leaves if a break shows there.
inline std::vector<Bytes> ChecksInTheRun(const Trace& t) {
  std::vector<Bytes> checks;
  if (!t.created) return checks;
  long long last = 0;
  for (const StepEnd& step : t.steps) {
    long long percent = static_cast<long long>(step.input) * 100 / static_cast<long long>(t.input_size);
    if (percent > last) {
      last = percent;
      checks.push_back(Head(t.handed, step.output));
    }
  }
  if (t.status == 0) checks.push_back(t.final);
  return checks;
}

inline std::size_t DataWrites(const Trace& t) {
  return (t.handed.size() + platform::kFileBufferSize - 1) / platform::kFileBufferSize;
}
inline std::size_t Writes(const Trace& t) {
  return DataWrites(t) + (t.status == 0 ? static_cast<std::size_t>(t.patch_writes) : 0);
}
inline std::size_t DataReads(const Trace& t) {
  return (t.input_size + platform::kFileBufferSize - 1) / platform::kFileBufferSize;
}
// With the read that finds the end, when the run needs one.
inline std::size_t Reads(const Trace& t) { return DataReads(t) + (t.status == 100 ? 1 : 0); }

// The fault with its parameter scaled to the run, so that most values
// mean something: a room up to a little past the output, the N-th of the
// run's writes, reads, console checks or steps, or one more (no fault).
inline Fault Scaled(const Trace& t, Fault f) {
  switch (f.kind) {
    case FaultKind::Room: f.param = static_cast<std::uint32_t>(f.param % (t.handed.size() + 64)); break;
    case FaultKind::FailingWrite: f.param = static_cast<std::uint32_t>(f.param % (Writes(t) + 1) + 1); break;
    case FaultKind::FailingRead: f.param = static_cast<std::uint32_t>(f.param % (Reads(t) + 1) + 1); break;
    case FaultKind::Break:
      f.param = static_cast<std::uint32_t>(f.param % (kChecksBeforeTheFiles + ChecksInTheRun(t).size() + 1) + 1);
      break;
    case FaultKind::Terminate: f.param = static_cast<std::uint32_t>(f.param % (t.steps.size() + 1) + 1); break;
    default: break;
  }
  return f;
}

// What the run must leave under a scaled fault.
inline Outcome Expect(const Trace& t, const Fault& f) {
  const Outcome fault_free{t.status, t.created, t.final};
  const std::size_t n = f.param;
  auto failed = [&](std::size_t lost_at, int code) {
    bool group_wins = t.status == 201 && lost_at >= t.untested_from;
    return Outcome{group_wins ? 201 : code, true, Head(t.handed, lost_at)};
  };
  if (!t.created && f.kind != FaultKind::Break && f.kind != FaultKind::RefusedOpen) return fault_free;
  switch (f.kind) {
    case FaultKind::Room:
      return n >= t.handed.size() ? fault_free : failed(n, 101);
    case FaultKind::FailingWrite:
      if (n > Writes(t)) return fault_free;
      if (n <= DataWrites(t)) return failed((n - 1) * platform::kFileBufferSize, f.code);
      return Outcome{f.code, true, n == DataWrites(t) + 1 ? t.handed : t.first_patch_only};
    case FaultKind::FailingRead: {
      if (n > Reads(t)) return fault_free;
      std::size_t offset = std::min((n - 1) * platform::kFileBufferSize, t.input_size);
      return Outcome{f.code, true, Head(t.handed, HandedBeforeReading(t, offset))};
    }
    case FaultKind::RefusedOpen:
      return Outcome{f.code, false, {}};  // a file the run opens: the target's choice
    case FaultKind::Break: {
      std::vector<Bytes> checks = ChecksInTheRun(t);
      if (n <= kChecksBeforeTheFiles) return Outcome{255, false, {}};
      if (n - kChecksBeforeTheFiles > checks.size()) return fault_free;
      return Outcome{255, true, checks[n - kChecksBeforeTheFiles - 1]};
    }
    case FaultKind::Terminate:
      if (n > t.steps.size()) return fault_free;
      return Outcome{-1, true, Head(t.handed, t.steps[n - 1].output)};
    default:
      return fault_free;
  }
}

// The scaled fault as the host double takes it; `refused` names the file
// a refused open is for.
inline fault_host::Faults HostFaults(const Fault& f, const std::string& refused) {
  fault_host::Faults h;
  const int n = static_cast<int>(f.param);
  switch (f.kind) {
    case FaultKind::Room: h.room = n; break;
    case FaultKind::FailingWrite: h.failing_write = n, h.io_code = f.code; break;
    case FaultKind::FailingRead: h.failing_read = n, h.io_code = f.code; break;
    case FaultKind::RefusedOpen: h.refused_open = refused, h.refused_code = f.code; break;
    case FaultKind::Break: h.break_at = n; break;
    case FaultKind::Terminate: h.terminate_at = n; break;
    default: break;
  }
  return h;
}

// Checks a run against the outcome: status or signal, row 6, the output.
inline void RequireOutcome(const fault_host::Ended& ended, const Outcome& want, const std::string& output_name) {
  if (want.status < 0) {
    Require(ended.signal_number == SIGTERM, "ends as the termination signal");
    Require(fault_host::Row(ended, 6).rfind("Translation is ", 0) == 0, "row 6 shows the progress");
  } else {
    Require(ended.status == want.status,
            "exit status " + std::to_string(ended.status) + ", expected " + std::to_string(want.status));
    Require(fault_host::Row(ended, 6) == ErrorRow(want.status), "row 6 for the status");
  }
  Require(ended.standard_output.empty(), "nothing on standard output");
  auto file = fault_host::Files.find(output_name);
  Require((file != fault_host::Files.end()) == want.created, want.created ? "the output exists" : "no output");
  if (want.created) Require(file->second == want.output, "the output is the expected prefix");
}

}  // namespace fuzz
