// Process start-up and end, and the standard output stream.
#pragma once

#include <string_view>

namespace platform {

// Makes file-size limits and closed pipes report as failed writes instead
// of ending the process.
void ProcessStart();

// Writes to standard output, which carries nothing but the termination
// path's own error line.
void WriteStandardOutput(std::string_view text);

[[noreturn]] void ProcessExit(int status);

}  // namespace platform
