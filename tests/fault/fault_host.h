// A host for in-process runs of the translators: files in memory, no
// terminal, and faults on demand (the N-th write or read fails, the output
// runs out of room at byte K, an open is refused, the file being read
// changes its size). The process end comes
// back to the caller as the run's result.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/translation_run.h"

namespace fault_host {

using Bytes = std::vector<std::uint8_t>;

struct Faults {
  long long room = -1;      // bytes a written file can hold; -1: no limit
  int room_code = 101;      // what a write past the room fails with
  int failing_write = 0;    // the N-th host write (from 1) fails, storing nothing
  int failing_read = 0;     // the N-th host read fails
  int io_code = 162;        // code of those two
  std::string refused_open; // this name cannot be opened or created
  int refused_code = 5;
  std::string locked;       // another process holds the lock of this name
  int break_at = 0;         // a user break shows at the N-th console check
  int terminate_at = 0;     // SIGTERM is held from the N-th step on
  std::string keys;         // answers to key reads; then end of input
  int resize_before_read = 0;  // before the N-th host read, the file read now holds `resized`
  Bytes resized;
};

struct Ended {
  int status = -1;          // exit status, or -1 when ended by a signal
  int signal_number = 0;
  std::string screen;       // the in-memory screen as written at the end
  std::string standard_output;
};

// The files of the in-memory disk, by exact name.
extern std::map<std::string, Bytes> Files;

// Runs the program with its profile as a fresh process would, with one
// argument.
Ended Run(const shell::TranslatorProfile& profile, const std::string& argument, const Faults& faults = {});

// For code that runs on the host without a run of a translator (qmview's):
// these faults from now on, no file open, nothing written to the streams
// yet; and what was written to standard error since.
void Arm(const Faults& faults);
const std::string& StandardError();

// The screen's row (from 1), as written at the end.
std::string Row(const Ended& ended, int row);

}  // namespace fault_host
