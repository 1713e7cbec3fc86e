// The Windows host's decisions that its tests check without the calls
// they feed: error values as the failure model's codes, the attributes a
// create passes, the console's output mode, and the pause before a
// console window closes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

int CodeForWindowsError(unsigned long error);

// The attributes to create a file with over an existing one whose
// attributes are `existing` (INVALID_FILE_ATTRIBUTES: none): Windows
// refuses to replace a hidden or system file unless those are passed.
unsigned long CreationAttributes(unsigned long existing);

// The console's output mode for the run: the program wraps at column 80
// itself, so the console's own wrap is off, unless its buffer is narrower
// than that, where it keeps the text that reaches the right edge.
unsigned long RunOutputMode(unsigned long mode, int buffer_columns);

// A window opened for the program alone (a double-click, a shortcut)
// closes when it ends: it waits for a key first, so that the last screen
// can be read. Only when the screen and standard input are that console:
// a program started with piped input is someone else's, and must not wait.
bool PauseBeforeClosing(bool console_used, bool input_is_console, unsigned long console_processes);

// Text for a standard stream, with lines ended as Windows text files end
// them: a carriage return before each line feed that has none.
std::string WithCrLf(std::string_view text);

}  // namespace platform
