// Process start and end, the standard streams, and termination signals.
// Implemented by the host file of each platform.
#pragma once

#include <string_view>

namespace platform {

// Replaces missing standard streams (so that no file the program opens
// takes their place), makes file-size limits and closed pipes report as
// failed writes, and installs the handling of breaks and termination
// signals. First thing in the process.
void ProcessStart();

// The first command-line argument as UTF-8, empty when there is none.
std::string_view FirstArgument(int argc, char** argv);

// The platform's name for the second banner line.
std::string_view EditionName();

// Standard output carries nothing but the termination path's own line
// and the texts of --help and --version. False when not all was written.
bool WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// From now on a termination signal (SIGTERM, SIGHUP; a console closed) is
// held until the run asks for it, so that what was translated can be
// written out first; a second one ends the process at once.
void HoldTermination();
// The signal held, or 0.
int TerminationRequested();
// Ends the process as the held signal would.
[[noreturn]] void EndByTermination(int signal_number);

// Ends the process with the exit status, or as a termination signal held
// meanwhile would.
[[noreturn]] void ProcessExit(int status);

}  // namespace platform
