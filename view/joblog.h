// GNU parallel's joblog, as qmview reads it: a header line, then a line a
// job of nine tab-separated columns (Seq, Host, Starttime, JobRuntime,
// Send, Receive, Exitval, Signal, Command), the command written with the
// shell's quoting.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace view {

// A line longer than this is no joblog line of a translator's job; what
// lies beyond it is passed over, not held.
inline constexpr std::size_t kMaxJoblogLine = 64 * 1024;

struct JoblogLine {
  int exit_value = 0;  // -1: the job was not run to its end (a --timeout)
  int signal = 0;      // the signal that ended it, 0 for none
  std::string command;
};

// The next line of `in` into `line`, at most kMaxJoblogLine bytes of it
// (`cut` says whether more was passed over); false at the end.
bool ReadBoundedLine(std::istream& in, std::string& line, bool& cut);

// One job's line; false, with what is wrong in `error`, for a line that is
// not one (too few columns, a value that is not a number, NUL bytes).
bool ParseJoblogLine(std::string_view text, JoblogLine& line, std::string& error);

// The words of a command as the shell splits and unquotes them: blanks
// between words; '...' and $'...' (with its backslash escapes), "..."
// (where \ escapes $ ` " \ and a newline) and \ outside quotes. Operators
// such as && and | are words of their own when blanks stand around them,
// as parallel writes them.
std::vector<std::string> ShellWords(std::string_view command);

// The name of a signal, for a card: "SIGKILL" and the like, else
// "signal N".
std::string SignalName(int signal);

}  // namespace view
