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
  std::string host;    // ":" for this machine, else the host the job ran on
  int exit_value = 0;  // -1: the job was not run to its end (a --timeout)
  int signal = 0;      // the signal that ended it, 0 for none
  std::string command;
};

// A batch writes two records a file. Before it converts the file, a begun
// record: this mark, then a job's line with Exitval -1 and the job's
// command. GNU parallel's --resume readers pass over a line that does not
// begin with its Seq; its --resume-failed reader takes one that holds its
// numbers, as this does. After the file is settled, the job's line. A
// begun record with no later line of its file is a file that was under way
// when its process was killed.
inline constexpr std::string_view kBegunMark = "#begun ";
inline constexpr int kBegunExitval = -1;
// A job line's command may end with a shell comment (which a shell that
// runs the command passes over) saying what the batch saw: its output
// existed and was kept (no conversion), or it was not converted and why.
inline constexpr std::string_view kKeptNote = "kept";
inline constexpr std::string_view kNotConvertedNote = "not converted";
// What a writer adds to a log whose last line was cut short (a full disk)
// before its first line: the cut line then ends with this mark, and every
// reader passes over it.
inline constexpr std::string_view kCutMark = "\t#cut\n";

// The next line of `in` into `line`, at most kMaxJoblogLine bytes of it
// (`cut` says whether more was passed over); false at the end. A line the
// file ends in without a newline leaves `in.eof()` set.
bool ReadBoundedLine(std::istream& in, std::string& line, bool& cut);

// One job's line; false, with what is wrong in `error`, for a line that is
// not one (too few columns, a value that is not a number, NUL bytes).
bool ParseJoblogLine(std::string_view text, JoblogLine& line, std::string& error);

// One line of a joblog as a reader takes it (without its newline;
// `whole`: the line ended in one, so that it was not cut short at the end
// of the file).
enum class RecordKind {
  Header,  // parallel's first line
  Job,     // a job's line
  Begun,   // a batch's begun record
  Blank,   // nothing: passed over silently
  Broken,  // not a line of the joblog's: `error` says why
};
struct Record {
  RecordKind kind = RecordKind::Blank;
  JoblogLine line;
  std::string error;
};
Record ParseRecord(std::string_view text, bool whole);

// The words of a command as the shell splits and unquotes them: blanks
// between words; '...' and $'...' (with its backslash escapes), "..."
// (where \ escapes $ ` " \ and a newline) and \ outside quotes. Operators
// such as && and | are words of their own when blanks stand around them,
// as parallel writes them. A # that begins a word begins a comment, to the
// end: its text, blanks after the # taken off, goes to `comment`.
std::vector<std::string> ShellWords(std::string_view command, std::string* comment = nullptr);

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
  std::string note;    // the command's closing comment, if any
};
bool ParseJobCommand(std::string_view command, std::vector<std::string_view> programs, JobCommand& job);

// What the records of one file say of it, as a reader folds them in the
// order they were written.
enum class Outcome {
  Done,          // converted: status 0, no signal
  Failed,        // converted with a status other than 0 (a break's 255 aside)
  Stopped,       // cut short by a signal, a break (255) or parallel's --timeout (-1)
  Unfinished,    // begun and never settled: its process was killed
  NotConverted,  // the batch did not convert it: `reason` says why
  Kept,          // its output existed and was kept, and nothing earlier is known
};
// What the latest record that counts says of a file.
struct Settled {
  Outcome outcome = Outcome::Kept;
  int exit_value = 0;
  int signal = 0;
  std::string host;    // of the line that decided it
  std::string reason;  // for NotConverted
  bool known = false;  // a record has been folded in
};
struct FileOutcome : Settled {
  int tries = 0;  // the job lines of the file but kept outputs
  // What was known before the latest begun record: a kept output's line
  // that settles it brings this back.
  Settled before;
};// Folds one more record of the file in: the latest decides, but for a
// kept output, which leaves what was known before.
void Fold(FileOutcome& file, RecordKind kind, const JoblogLine& line, std::string_view note);

// Whether a file of this outcome is converted again by --resume, or by
// --resume-failed, and then replacing its output.
bool ResumeConverts(Outcome outcome, bool failed_too);
bool ResumeReplaces(Outcome outcome);

// The name of a signal, for a card: "SIGKILL" and the like, else
// "signal N".
std::string SignalName(int signal);

}  // namespace formats::joblog
