// The text console: an 80-column screen on the controlling terminal, or,
// with no terminal, an 80x25 screen kept in memory and written to standard
// error when the process ends.
#pragma once

#include <string_view>

#include "platform/host.h"

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// A bell in a text sounds the bell and takes no column.
inline constexpr std::string_view kBell = "\a";

// Chooses the terminal or the in-memory screen. Call once, after
// host::ProcessStart. A process that the host ends at once still writes
// out the in-memory screen.
void ConsoleOpen();

// For a file of a batch, as `</dev/null 2>/dev/null` would run it: no
// screen at all, and each key read answers `answer` without reading
// (kExtendedKey, as at the end of input, or 'Y').
void ConsoleOpenSilent(char answer);

void ConsoleClear();
// Columns and rows count from 1.
void ConsoleGoto(int column, int row);
// Writes text at the cursor. A bell rings and takes no column; any other
// control character shows as '?'; a wide character takes two columns and
// a combining mark none; column 80 wraps to the next row.
void ConsoleWrite(std::string_view text);
// Carriage return and line feed.
void ConsoleLineEnd();
// One key, without echo, waiting for it. Reading the break key (Ctrl-C)
// raises the user break flag.
char ConsoleReadKey();

// True once for each user break (Ctrl-C typed at a key read, or SIGINT).
bool ConsoleTakeBreak();
// Drops keystrokes that wait in the terminal's input queue.
void ConsoleDiscardInput();

// Flushes the screen, restores the terminal and, for the in-memory screen,
// writes its rows to standard error. Later console calls do nothing.
void ConsoleClose();

}  // namespace platform
