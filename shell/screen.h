// Console output and key input as the run uses them. A user break is
// acted upon after each text written and at each key read.
#pragma once

#include <string_view>

namespace shell {

// The row of the percentage and the completion line, which the error line
// replaces.
inline constexpr int kProgressRow = 6;

void ClearScreen();
// Columns and rows count from 1.
void GotoXY(int column, int row);
// Leaves the cursor right behind the text.
void Write(std::string_view text);
// The text, then carriage return and line feed.
void WriteLine(std::string_view text = {});
// One key without echo, waiting for it; a function key reads as 0.
char ReadKey();

// Stops the run when a user break is waiting: ^C where the cursor is,
// keys typed ahead dropped, exit status 255. Called after each console
// operation above.
void ActOnBreak();

}  // namespace shell
