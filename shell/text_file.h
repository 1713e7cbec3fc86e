// A text file read one character at a time, as the pen width file is: its
// text ends at the first Ctrl-Z or at the end of the file. A failure stays
// pending for the caller's CheckIo, and while a code is pending nothing is
// read.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

// Opens the file for reading alone; tested at once.
void OpenTextFile(std::string_view name);
// The next character; false at the end of the text and while a code is
// pending.
bool PeekText(std::uint8_t& c);
// Takes the character that PeekText showed.
void SkipText();
// Tested at once.
void CloseTextFile();
// Closes it, if a run ended while it was open, as the process's end would.
void AbandonTextFile();

}  // namespace shell
