// The operating system, as narrow as the host layer needs it: these calls
// and those of process.h. One file per platform implements them
// (posix/host.cpp, windows/host.cpp); the tests link a double instead that
// keeps files in memory and fails on demand. Nothing above platform/ calls
// the ones declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace platform::host {

// ---------------------------------------------------------------- files
// Each returns a run-time error code, 0 for success.

Lookup LookUp(std::string_view name);
// An existing file, for reading; `size` is -1 when it has none (a device).
int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size);
// A new or emptied file, for writing. A file marked read-only is refused.
int Create(std::string_view name, FileHandle& handle);
// Up to `size` bytes; `got` is 0 at the end of the file.
int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got);
// All `size` bytes, or a code and in `stored` how many were written.
int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored);
int Seek(FileHandle handle, std::int64_t offset);
int Close(FileHandle handle);

// ---------------------------------------------------------------- console
// A terminal, when there is one, is drawn on through these; the cursor and
// the 80-column wrap are the console's own (console.cpp).

// True when the run has a terminal to draw on.
bool TerminalOpen();
void TerminalClear();
void TerminalMoveTo(int column, int row);
// Printable UTF-8 text, no controls.
void TerminalText(std::string_view text);
void TerminalBell();
void TerminalLineEnd();
void TerminalFlush();
// Puts the terminal's settings back; later terminal calls do nothing.
void TerminalClose();

// One key without echo, waiting for it; kExtendedKey for a key with no
// character and at the end of input. The break key raises the break flag.
char ReadKey();
bool TakeBreak();
void DiscardInput();

}  // namespace platform::host

namespace platform {
// For a signal handler of the host, before the process ends at once: the
// in-memory screen is written out. Safe in a signal handler.
void ConsoleAbandon();
}  // namespace platform
