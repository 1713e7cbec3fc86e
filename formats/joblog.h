// GNU parallel's joblog, as qmview reads it and the translators' batches
// write it: a header line, then a line a job of nine tab-separated columns
// (Seq, Host, Starttime, JobRuntime, Send, Receive, Exitval, Signal,
// Command), the command written with the shell's quoting.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace formats::joblog {

// A line longer than this is no joblog line of a translator's job; what
// lies beyond it is passed over, not held.
inline constexpr std::size_t kMaxJoblogLine = 64 * 1024;

inline constexpr std::string_view kHeader =
    "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";

struct JoblogLine {
  int exit_value = 0;  // -1: the job was not run to its end (a --timeout)
  int signal = 0;      // the signal that ended it, 0 for none
  std::string host;    // where it ran: ":" on this machine, else the ssh login parallel used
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

// The word as the shell reads it back whole (ShellWords undoes it), on one
// line: as it is when nothing in it is special, else in '...', or in $'...'
// when it holds a control character (a newline, a tab).
std::string ShellQuoted(std::string_view word);

// A job's line as parallel writes it, its newline included: the host ":",
// the start in seconds since 1970 and the run time in seconds.
std::string FormatJoblogLine(long long seq, double start, double runtime, int exit_value, int signal,
                             std::string_view command);

// What a translator's job ran, as the README's recipes and the batches
// write it: [cd FOLDER &&] [printf y |] PROGRAM NAME ..., PROGRAM being one
// of `programs` (with or without folders before it). False when no word
// of the command is one.
struct JobCommand {
  std::string folder;  // empty when the command has no cd
  std::string program;
  std::string name;
};
bool ParseJobCommand(std::string_view command, std::vector<std::string_view> programs, JobCommand& job);

// The name of a signal, for a card: "SIGKILL" and the like, else
// "signal N".
std::string SignalName(int signal);

}  // namespace formats::joblog
