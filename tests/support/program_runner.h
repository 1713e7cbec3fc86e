// Runs a translator as a user would: in a directory of its own, either
// with no terminal at all or in a pseudo-terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Limits {
  // Descriptors left free under the descriptor limit, the others held
  // open; -1 leaves them alone. The dynamic loader needs one at start.
  int free_descriptors = -1;
  long max_file_size = -1;   // RLIMIT_FSIZE in bytes, -1 keeps it
  bool unprivileged = false;  // run as nobody, so that permissions hold
  // Run as a user of its own allowed one process, so that the program
  // can start no thread (root is not held to the limit).
  bool no_threads = false;
};

struct RunResult {
  int exit_status = -1;    // -1 when ended by a signal
  int signal_number = 0;
  std::string standard_output;
  std::string standard_error;
};

// A signal sent once a file of the run has grown to a size (and at least
// `after_ms` after the start), and another right after it, if named.
struct SignalWhen {
  int signal_number = 0;  // 0: none
  std::filesystem::path file;
  std::uintmax_t size = 0;
  int then_signal = 0;
  int after_ms = 0;
};

// No controlling terminal; standard input holds `input` (empty: none).
RunResult RunWithoutTerminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& directory, const std::string& input = {},
                             const Limits& limits = {}, const SignalWhen& signal_when = {});

struct TerminalRun {
  int exit_status = -1;
  int signal_number = 0;
  std::string output;        // everything the program sent to the terminal
  bool echo_restored = false;  // ECHO and ICANON set again after the run
  std::string leftover_input;  // typed but never read by the program
};

struct TerminalScript {
  int columns = 80;
  // Sent once the output contains `wait_for` (right away when empty).
  std::string wait_for;
  // Microseconds between seeing `wait_for` and sending the keys.
  int delay_us = 0;
  std::string keys;
  // Signal sent instead of, or after, the keys (0: none).
  int signal_after_keys = 0;
  // A signal once a file has grown, as for a run without a terminal.
  SignalWhen signal_when;
  Limits limits;
};

TerminalRun RunInTerminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& directory, const TerminalScript& script = {});

// A signal or key meant to land in the middle of a run of a few tens of
// milliseconds can, on a busy machine, land before the run has got under
// way or after it is over, where it shows nothing of what the test is
// about. `run` is then made again, after `again()` has put the run's files
// back, until `landed(result)`, five times at most; the last result is
// returned for the test to judge.
template <typename Run, typename Landed, typename Again>
auto RunUntilItLands(Run run, Landed landed, Again again) {
  auto result = run();
  for (int attempt = 1; attempt < 5 && !landed(result); ++attempt) {
    again();
    result = run();
  }
  return result;
}

}  // namespace testing_support
