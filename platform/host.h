// The whole operating-system boundary: every call that reaches the OS is
// declared here and nowhere else. One file per platform implements it
// (posix/host.cpp, windows/host.cpp); the in-process tests link a double
// that keeps files in memory and fails on demand (tests/fault/).
//
// Calls go one way, down. Files and the terminal are used through
// platform/files.h and platform/console.h, which add the buffers, the
// cursor and the 80-column screen; the shell calls the process section
// directly. Where the host must reach up (a signal that ends the process
// at once), the layer above registers a hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using FileHandle = std::intptr_t;

// What a directory search for a name found. Unknown: the search could not
// be made for want of a free handle, so only the open can tell.
enum class Lookup { Found, Missing, Unknown };

// Key code of a function or cursor key, and of the end of input.
inline constexpr char kExtendedKey = 0;

}  // namespace platform

namespace platform::host {

// ---------------------------------------------------------------- files
// Each returns a run-time error code of the failure model, 0 for success.

// Not a code of the failure model: a read that waited for data was cut
// short by a user break or a held termination signal, which the caller
// acts on.
inline constexpr int kInterrupted = -1;

Lookup LookUp(std::string_view name);
// An existing file, for reading; `size` is -1 when it has none (a device).
int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size);
// A new or emptied file, for writing. A file marked read-only is refused.
int Create(std::string_view name, FileHandle& handle);
// Up to `size` bytes; `got` is 0 at the end of the file. A wait for data
// (a pipe, a device) ends with kInterrupted at a user break or a held
// termination signal.
int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got);
// Starts the next Read of up to `size` bytes into `bytes` ahead of need,
// beside the caller, where that changes nothing but when the bytes are
// copied: a file on disk, which never waits. False when the host does not
// start it. FinishRead, with the same arguments, waits for it and gives
// what Read would have; nothing else may touch the file or the bytes
// meanwhile.
bool StartRead(FileHandle handle, std::uint8_t* bytes, std::size_t size);
int FinishRead(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got);
// The file's size now; -1 when it has none (a device).
int Size(FileHandle handle, std::int64_t& size);
// When the file was last written, in nanoseconds since 1970, as a
// folder's listing gives it (ListFolder).
int Modified(FileHandle handle, std::int64_t& modified);
// All `size` bytes, or a code and in `stored` how many were written. A
// termination signal held while the write itself waits (a pipe nobody
// reads) ends the process at once; a user break ends that wait with
// kInterrupted.
int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored);
int Seek(FileHandle handle, std::int64_t offset);
int Close(FileHandle handle);

// ---------------------------------------------------------------- folders and streams, for qmview
// qmview walks folders and writes drawings as well as files; these calls
// are its own, beside the file calls above, which it uses too.

enum class EntryKind { File, Folder, Other };
// Calls `each` with every entry of the folder but . and .., with its kind
// and, for a file, its size and the time it was last written (in
// nanoseconds since 1970); a link counts as what it points to, and says
// it is one. A code of the failure model when the folder cannot be read.
using FolderEntryCall = void (*)(void* context, std::string_view name, EntryKind kind, std::int64_t size,
                                 std::int64_t modified, bool link);
// `details` false: the names and kinds alone, as the folder's listing
// gives them (sizes and times 0, a link's kind Other), with no look at
// each entry, for a folder of many files whose names alone are wanted.
int ListFolder(std::string_view name, FolderEntryCall each, void* context, bool details = true);
// The name's whole path with every link followed, as UTF-8, into `into` of
// `capacity` bytes; its length, 0 when it cannot be had.
std::size_t RealPath(std::string_view name, char* into, std::size_t capacity);
// From now on, names are taken exactly as given, with no search for one
// that differs in case (true), or found as on a case-blind disk (false,
// the start). For qmview's index, whose names all come from the folders'
// own listings or are its own: a search of a folder of many thousand
// files for each new name would cost more than the drawing.
void TakeNamesExactly(bool exactly);
// Makes a folder, never through a link; one that exists already is no
// failure when it is a real folder of this user's own, and refused (5)
// otherwise.
int MakeFolder(std::string_view name);

// Not a code of the failure model: the name is no regular file (a FIFO,
// a device, a socket, a folder), which qmview does not read.
inline constexpr int kNotRegularFile = -2;
// An existing regular file, for reading, opened without waiting: a FIFO
// put in a file's place cannot block the open.
int OpenRegular(std::string_view name, FileHandle& handle, std::int64_t& size);
// A file that did not exist, for writing; never through a link (a name
// that is taken, by a link too, is refused).
int CreateNew(std::string_view name, FileHandle& handle);
// `from` takes the name `to`, replacing what was there (a link itself, not
// its target), in one step.
int Rename(std::string_view from, std::string_view to);
int Remove(std::string_view name);
// Not a code of the failure model: another process holds the lock.
inline constexpr int kLockTaken = -3;
// The lock of the file `name` (made if it is not there, never through a
// link; nothing is written into it), which one process holds at a time
// until it closes `handle` or ends. Another's lock: kLockTaken, or with
// `wait` the call waits for it, and a break or a held termination signal
// ends that wait with kInterrupted.
int LockFile(std::string_view name, bool wait, FileHandle& handle);
// What file a name leads to, through links: two names with the same
// identity are one file. False when the name leads to none.
struct FileIdentity {
  std::uint64_t device = 0, file = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool Identify(std::string_view name, FileIdentity& identity);
// True for an existing file marked read-only, as Create refuses it.
bool IsReadOnly(std::string_view name);
// The files that the host removes if it ends the process at once (a
// second signal while a write waits): outputs' temporary files while they
// are written, by any thread. `remove`: the name is added; otherwise it is
// forgotten. The host holds kEndedAtOnceFiles of them; one more is not
// held.
inline constexpr int kEndedAtOnceFiles = 64;
void RemoveIfEndedAtOnce(std::string_view name, bool remove);
// The process's current folder as UTF-8, into `into` of `capacity` bytes;
// its length, 0 when it cannot be had.
std::size_t CurrentFolder(char* into, std::size_t capacity);
// Standard output as a file to write bytes to, unchanged.
FileHandle StandardOutputFile();
// True when standard error is a terminal (a progress bar may be drawn).
bool StandardErrorIsTerminal();
// For a program that draws no screen but writes its messages to standard
// error: where that is a console window of the process's own (a program
// started from Explorer), the process waits for a key before it closes,
// as the translators do. Nothing elsewhere.
void PauseWhenAloneOnConsole();

// ---------------------------------------------------------------- batches
// A batch (--batch) converts many files in one process; these calls are
// its own.

// The folder in which the file calls find a name that does not begin with
// a separator, as if it were the current one; empty for the current
// folder itself. A batch converts each file in its own folder so, and the
// process's current folder stays as it was.
// False, with the current folder kept, when a name of a run inside
// `folder` could not be a host path (it is too long): such a folder's
// file is not converted, rather than another's.
bool SetNameFolder(std::string_view folder);
// What a name leads to, through links: a code of the failure model when
// nothing is there (a link that leads nowhere). A batch passes over a
// file that is neither a file nor a folder (a FIFO, a device), whose
// reading could wait for ever.
int KindOf(std::string_view name, EntryKind& kind);
// The longest path, in bytes, that the file calls take.
std::size_t LongestPath();
// While a batch converts a file: an existing file opened for reading
// that is neither a regular file nor a folder (a FIFO, a device, whose
// reads could wait for ever) is refused with 5, and its name kept.
void RefuseWaitingFiles(bool refuse);
// The name of the file so refused since RefuseWaitingFiles(true), as the
// program gave it; empty for none.
std::string_view WaitingFileRefused();
// False for a name the host cannot pass to the system (on Windows, text
// that is not UTF-8).
bool TakesName(std::string_view name);
// True for a path that names its place without the current folder.
bool IsAbsolutePath(std::string_view path);
// The characters that separate the folders of a name, as the file calls
// take it: the same rule for a run's argument, a batch's list and qmview.
// The last is the one a path is joined with.
std::string_view PathSeparators();
// Standard input as a file to read bytes from.
FileHandle StandardInputFile();
// A log of lines, for appending: each Write of a whole line lands at its
// end in one piece, beside other processes appending to the same log.
// `fresh`: emptied first, `header` its only content. Otherwise created
// with `header` alone where it does not exist, in one step on which
// processes racing to create it agree; an existing log whose last line
// was cut short (a full disk) gets `cut_mark` first, which ends that line.
int OpenLog(std::string_view name, std::string_view header, bool fresh, std::string_view cut_mark,
            FileHandle& handle);
// The time of day in seconds since 1970, and seconds on a clock that
// never goes back, for spans.
double WallClock();
double MonotonicClock();

// ---------------------------------------------------------------- terminal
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

// ---------------------------------------------------------------- keys and breaks

// One key without echo, waiting for it; kExtendedKey for a key with no
// character and at the end of input. The break key raises the break flag.
char ReadKey();
// True once for each user break (the break key, or its signal).
bool TakeBreak();
// Drops keystrokes that wait in the terminal's input queue.
void DiscardInput();

// ---------------------------------------------------------------- process

// Replaces missing standard streams (so that no file the program opens
// takes their place), makes file-size limits and closed pipes report as
// failed writes, and installs the handling of breaks and termination
// signals. First thing in the process.
void ProcessStart();

// The first command-line argument as UTF-8, empty when there is none.
std::string_view FirstArgument(int argc, char** argv);
// The command line's arguments after the program's name, as UTF-8: how
// many, and each (qmview reads them all).
int ArgumentCount(int argc, char** argv);
std::string_view Argument(int argc, char** argv, int index);

// The platform's name for the second banner line.
std::string_view EditionName();

// Whether an argument asks for the usage page: --help, and where no file
// name can hold a ?, /? and -? too.
bool IsHelpOption(std::string_view argument);
// What the usage page says differently on this platform: what the
// screen is drawn on ("the terminal", "the console") and the word before
// it, and where more is written, around the program's name.
struct UsageWords {
  std::string_view screen;    // the terminal, the console
  std::string_view drawn_on;  // on, in
  std::string_view more_before, more_after;
};
UsageWords PlatformUsageWords();

// Standard output carries nothing but the termination path's own line
// and the texts of --help and --version. False when not all was written.
// Lines end as the platform's text files do.
bool WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// From now on a termination signal (SIGTERM, SIGHUP and the other
// signals whose default is to end the process, but SIGQUIT; a console
// closed) is held until the run asks for it, so that what was translated
// can be written out first. Later ones wait with it; only a write that
// cannot go on makes the process end at once.
void HoldTermination();
// The signal held, or 0.
int TerminationRequested();
// Ends the process as the held signal would.
[[noreturn]] void EndByTermination(int signal_number);

// Ends the process with the exit status, or as a termination signal held
// meanwhile would.
[[noreturn]] void ProcessExit(int status);

// Called by the host just before it ends the process at once from a
// signal or control handler; it must be safe there. One hook; a later
// registration replaces it.
using EndAtOnceHook = void (*)();
void OnEndAtOnce(EndAtOnceHook hook);

}  // namespace platform::host
