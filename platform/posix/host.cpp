// The host layer on POSIX: files with DOS-like case-blind names, the
// controlling terminal drawn with ANSI sequences, signals, process end.
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/host.h"

namespace platform {
namespace {

// ================================================================ files

using Path = std::array<char, PATH_MAX>;

// The kind of call that failed, where it changes the code.
enum class FileCall { Create, Other };

// How far a name could be turned into a host path.
enum class Resolved { Ok, TooLong, NoHandle };

// Either slash separates folders, as on a DOS disk: a run's argument
// keeps that rule, and so do the batch and qmview (PathSeparators).
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameButCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool Append(Path& path, std::size_t& length, std::string_view text) {
  if (length + text.size() >= path.size()) return false;
  std::memcpy(path.data() + length, text.data(), text.size());
  length += text.size();
  path[length] = '\0';
  return true;
}

bool OutOfHandles(int error) { return error == EMFILE || error == ENFILE; }

// Where a name that does not begin with a separator is found; empty for
// the current folder (host::SetNameFolder).
Path NameFolder{};
std::size_t NameFolderLength = 0;
// Names taken exactly as given, no case-blind search (host::TakeNamesExactly).
bool ExactNames = false;
// A batch's refusal of files that could keep a read waiting
// (host::RefuseWaitingFiles), and the name of the one refused.
bool RefuseWaiting = false;
std::array<char, PATH_MAX> WaitingRefused{};

// The entry of `directory` that differs from `component` only in the case
// of a to z; of several, the first in byte order. NoHandle when the
// directory cannot be searched for want of a descriptor.
Resolved FindCaseBlind(const char* directory, std::string_view component, std::array<char, NAME_MAX + 1>& match,
                       bool& found) {
  found = false;
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) return OutOfHandles(errno) ? Resolved::NoHandle : Resolved::Ok;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!SameButCase(name, component)) continue;
    if (!found || std::strcmp(entry->d_name, match.data()) < 0) {
      std::memcpy(match.data(), name.data(), name.size() + 1);
      found = true;
    }
  }
  ::closedir(dir);
  return Resolved::Ok;
}

// Turns a name as the program forms it (either slash separates) into a
// host path, matching each component as a case-blind disk would; a
// component with no match is kept as written.
Resolved Resolve(std::string_view name, Path& path) {
  std::size_t length = 0;
  path[0] = '\0';
  std::size_t i = 0;
  if (!name.empty() && IsSeparator(name[0])) {
    Append(path, length, "/");  // the root of the current drive
    i = 1;
  } else if (NameFolderLength > 0) {
    Append(path, length, {NameFolder.data(), NameFolderLength});  // as it is: the folder's own host path
  }
  while (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    std::string_view component = name.substr(i, j - i);
    i = j + 1;
    if (component.empty()) continue;
    std::size_t directory_length = length;
    if (length > 0 && path[length - 1] != '/' && !Append(path, length, "/")) return Resolved::TooLong;
    std::size_t component_start = length;
    if (!Append(path, length, component)) return Resolved::TooLong;
    struct stat st {};
    if (ExactNames || ::lstat(path.data(), &st) == 0) continue;  // exact match
    std::array<char, NAME_MAX + 1> match{};
    char saved = path[directory_length];
    path[directory_length] = '\0';
    bool found = false;
    Resolved searched = FindCaseBlind(directory_length > 0 ? path.data() : ".", component, match, found);
    path[directory_length] = saved;
    if (searched != Resolved::Ok) return searched;
    if (found) {
      length = component_start;
      if (!Append(path, length, match.data())) return Resolved::TooLong;
    }
  }
  return Resolved::Ok;
}

bool ParentMissing(const Path& path) {
  const char* slash = std::strrchr(path.data(), '/');
  if (slash == nullptr) return false;
  Path parent{};
  std::size_t length = slash == path.data() ? 1 : static_cast<std::size_t>(slash - path.data());
  std::memcpy(parent.data(), path.data(), length);
  parent[length] = '\0';
  struct stat st {};
  return ::stat(parent.data(), &st) != 0;
}

int CodeFor(int error, FileCall call, const Path* path = nullptr) {
  switch (error) {
    case ENOENT:
      return path != nullptr && ParentMissing(*path) ? io::kPathNotFound : io::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io::kTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return io::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return call == FileCall::Create ? io::kAccessDenied : io::kWriteIncomplete;
    case EFBIG:
      return io::kWriteIncomplete;
    case EROFS:
      return io::kWriteProtected;
    default:
      return io::kGeneralFailure;  // EIO and all else
  }
}

int ResolveFor(std::string_view name, Path& path) {
  switch (Resolve(name, path)) {
    case Resolved::Ok:
      return io::kOk;
    case Resolved::NoHandle:
      return io::kTooManyOpen;
    case Resolved::TooLong:
      break;
  }
  return io::kPathNotFound;
}

int OpenPath(const Path& path, int flags, FileCall call, FileHandle& handle, std::int64_t& size,
             std::string_view name = {}) {
  // Non-blocking so that a FIFO cannot stall the open; cleared below but
  // for an output with no size (a pipe, a device), which is written
  // without blocking so that each wait for room is one a break or a
  // signal can end (Write).
  int fd = ::open(path.data(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return CodeFor(errno, call, &path);
  struct stat st {};
  int code = io::kOk;
  if (::fstat(fd, &st) != 0) {
    code = CodeFor(errno, call);
  } else if (S_ISDIR(st.st_mode)) {
    code = io::kAccessDenied;  // a directory cannot be opened as a file
  } else if (RefuseWaiting && (flags & O_ACCMODE) == O_RDONLY && !S_ISREG(st.st_mode)) {
    code = io::kAccessDenied;
    const std::size_t length = name.size() < WaitingRefused.size() ? name.size() : WaitingRefused.size() - 1;
    std::memcpy(WaitingRefused.data(), name.data(), length);
    WaitingRefused[length] = '\0';
  } else if ((flags & O_ACCMODE) == O_WRONLY && !S_ISREG(st.st_mode)) {
    // stays non-blocking
  } else if (int status = ::fcntl(fd, F_GETFL); status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    code = CodeFor(errno, call);
  }
  if (code != io::kOk) {
    ::close(fd);
    return code;
  }
  handle = fd;
  size = S_ISREG(st.st_mode) ? st.st_size : -1;
  return io::kOk;
}

// One read ahead at a time, of a file on disk, done by a helper thread so
// that the kernel's copy of the next buffer runs beside the translation of
// this one. The semaphores hand the request over and the result back, and
// order the memory between the two threads.
struct ReadAheadSlot {
  int fd = -1;  // the file of the read under way; -1 for none
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  ssize_t got = 0;
  int error = 0;
};
ReadAheadSlot Ahead;
sem_t AheadRequested, AheadDone;
enum class Helper { NotStarted, Running, Unavailable };
Helper HelperState = Helper::NotStarted;

void* ReadAheadLoop(void*) {
  for (;;) {
    while (::sem_wait(&AheadRequested) != 0) {
    }
    ssize_t n = 0;
    do n = ::read(Ahead.fd, Ahead.bytes, Ahead.size);
    while (n < 0 && errno == EINTR);
    Ahead.error = n < 0 ? errno : 0;
    Ahead.got = n;
    ::sem_post(&AheadDone);
  }
}

// The helper, started at the first read ahead with every signal blocked
// in it: breaks and termination signals stay the main thread's. Where it
// cannot be started (a limit on threads), every read is made in place.
bool HelperRunning() {
  if (HelperState != Helper::NotStarted) return HelperState == Helper::Running;
  HelperState = Helper::Unavailable;
  if (::sem_init(&AheadRequested, 0, 0) != 0 || ::sem_init(&AheadDone, 0, 0) != 0) return false;
  sigset_t all{}, old{};
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attributes{};
  pthread_t thread{};
  bool started = false;
  if (::pthread_attr_init(&attributes) == 0) {
    // It only calls read: a small stack is plenty.
    started = ::pthread_attr_setstacksize(&attributes, 64 * 1024) == 0 &&
              ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
              ::pthread_create(&thread, &attributes, ReadAheadLoop, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (started) HelperState = Helper::Running;
  return started;
}

// ================================================================ terminal

constexpr unsigned char kBreakKey = 3;  // Ctrl-C
constexpr unsigned char kEscape = 27;
// How long the rest of a function key's escape sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;

int Tty = -1;
volatile std::sig_atomic_t BreakFlag = 0;

// Held termination signal, and whether one is held at all.
volatile std::sig_atomic_t HoldingTermination = 0;
volatile std::sig_atomic_t HeldSignal = 0;

host::EndAtOnceHook EndAtOnce = nullptr;
// Resolved when it is named, so that the signal handler only unlinks.
// The temporary files removed at an end at once: a slot is filled, then
// marked used, so that the handler never reads a half-written name.
struct RemovedFile {
  volatile std::sig_atomic_t used = 0;
  std::array<char, PATH_MAX> path{};
};
std::array<RemovedFile, host::kEndedAtOnceFiles> RemovedAtOnce;
pthread_mutex_t RemovedLock = PTHREAD_MUTEX_INITIALIZER;

// Standard output was closed when the process started (it now reads
// /dev/null).
bool StandardOutputClosed = false;

// Terminal settings to put back: the console's for the whole run, and
// standard input's while a key is read.
struct SavedSettings {
  volatile std::sig_atomic_t valid = 0;
  int fd = -1;
  termios settings{};  // to put back
  termios applied{};   // what the program set, for after a stop
};
SavedSettings ConsoleSettings;
SavedSettings KeySettings;

std::array<char, 4096> TerminalOut;
std::size_t TerminalOutUsed = 0;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the console never fails the run
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Emit(std::string_view text) {
  if (Tty < 0) return;
  if (TerminalOutUsed + text.size() > TerminalOut.size()) host::TerminalFlush();
  if (text.size() > TerminalOut.size()) {
    WriteAll(Tty, text.data(), text.size());
    return;
  }
  std::memcpy(TerminalOut.data() + TerminalOutUsed, text.data(), text.size());
  TerminalOutUsed += text.size();
}

// A program in the background must leave the terminal's settings alone.
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Puts the settings back, from the background too (where the terminal
// would otherwise stop the program for it).
void Restore(SavedSettings& saved) {
  if (!saved.valid) return;
  sigset_t block{}, previous{};
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &previous);
  tcsetattr(saved.fd, TCSANOW, &saved.settings);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  saved.valid = 0;
}

// Saves the terminal's settings and applies `change` to them.
template <typename Change>
void Apply(SavedSettings& saved, int fd, Change change) {
  termios settings{};
  if (!InForeground(fd) || tcgetattr(fd, &settings) != 0) return;
  saved.fd = fd;
  saved.settings = settings;
  change(settings);
  saved.applied = settings;
  saved.valid = 1;
  tcsetattr(fd, TCSANOW, &settings);
}

void RestoreTerminal() {
  Restore(KeySettings);
  Restore(ConsoleSettings);
}

bool MoreWithin(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

bool WaitFor(int fd, short events);

// Reads one byte; false at end of input, on an error or on a user break,
// whenever the break comes.
bool ReadOneByte(int fd, unsigned char& c) {
  if (!WaitFor(fd, POLLIN)) return false;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR && !BreakFlag) continue;
    return false;
  }
}

bool ReadFollowing(int fd, unsigned char& c) { return MoreWithin(fd, kSequenceWaitMs) && ReadOneByte(fd, c); }

// One key from a terminal in non-canonical mode: an escape sequence or a
// multi-byte character is consumed whole.
char ReadTerminalKey(int fd) {
  unsigned char c = 0;
  if (!ReadOneByte(fd, c)) return kExtendedKey;
  if (c == kBreakKey) BreakFlag = 1;
  if (c == kEscape) {
    unsigned char next = 0;
    if (!ReadFollowing(fd, next)) return static_cast<char>(kEscape);  // the Esc key itself
    if (next == '[') {
      // Control sequence: parameters, then one final byte 0x40..0x7E.
      for (int i = 0; i < 32 && ReadFollowing(fd, next); ++i)
        if (next >= 0x40 && next <= 0x7E) break;
    } else if (next == 'O') {
      ReadFollowing(fd, next);
    }
    return kExtendedKey;
  }
  if (c >= 0xC2 && c <= 0xF4) {
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    unsigned char next = 0;
    for (int i = 0; i < more && ReadFollowing(fd, next); ++i) {
    }
  }
  return static_cast<char>(c);
}

// ================================================================ signals

// The signals whose default is to end the process and that a program may
// catch, but for SIGINT (the user break) and SIGQUIT (an end at once,
// with its core dump): each is held during the translation.
constexpr std::array kTerminationSignals{SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF
#ifdef SIGPWR
                                         , SIGPWR
#endif
};

// Set while a write of the output waits for room (a pipe nobody reads):
// a termination signal then ends the process at once.
volatile std::sig_atomic_t WriteWaits = 0;

// The break and every termination signal, to block around a wait that
// must see them arrive.
sigset_t StopSignals() {
  sigset_t set{};
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  for (int s : kTerminationSignals) sigaddset(&set, s);
  return set;
}

bool Stopping() { return BreakFlag || HeldSignal; }

// Waits until `fd` has `events` or a break or held signal arrives (false):
// the signals are blocked from the test of the flags until the wait.
bool WaitFor(int fd, short events) {
  sigset_t block = StopSignals(), previous{};
  sigprocmask(SIG_BLOCK, &block, &previous);
  bool ready = false;
  while (!Stopping()) {
#if defined(HAVE_PPOLL)
    pollfd p{fd, events, 0};
    int n = ::ppoll(&p, 1, nullptr, &previous);
#else
    // POSIX's own wait with a signal mask: the signals are let in for the
    // wait alone, as ppoll lets them. A descriptor past what a set holds
    // is left to the call itself to wait on.
    if (fd >= FD_SETSIZE) {
      ready = true;
      break;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int n = ::pselect(fd + 1, (events & POLLIN) ? &set : nullptr, (events & POLLOUT) ? &set : nullptr, nullptr,
                      nullptr, &previous);
#endif
    if (n > 0 || (n < 0 && errno != EINTR)) {
      ready = true;  // data, or an error that the call itself reports
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

// A signal that lands during the look must not pass for "ready": the call
// that follows would then wait with the break or held signal already
// taken. Looking again leaves the answer to WaitFor, which sees the flag.
bool WouldWait(int fd, short events) {
  pollfd p{fd, events, 0};
  int n = 0;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 0;
}

void OnBreakSignal(int) { BreakFlag = 1; }

[[noreturn]] void EndAsSignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set{};
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached for a signal that ends the process
}

void OnTerminationSignal(int signal_number) {
  // SIGQUIT asks for an end at once, with its core dump; what the output
  // buffer holds is not written.
  if (HoldingTermination && signal_number != SIGQUIT && !WriteWaits) {
    if (!HeldSignal) HeldSignal = signal_number;  // the run stops at its next step
    return;
  }
  RestoreTerminal();
  if (EndAtOnce != nullptr) EndAtOnce();
  for (const RemovedFile& file : RemovedAtOnce)
    if (file.used) ::unlink(file.path.data());
  EndAsSignal(signal_number);
}

void OnStopSignal(int);

void InstallStopHandler() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnStopSignal;
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal as it was; on return, the program's
// settings come back.
void OnStopSignal(int) {
  int saved_errno = errno;
  bool console = ConsoleSettings.valid, key = KeySettings.valid;
  RestoreTerminal();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  std::raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  InstallStopHandler();
  // Continued in the foreground: the program's settings again. In the
  // background the terminal keeps the shell's.
  for (auto [was_set, saved] : {std::pair{console, &ConsoleSettings}, std::pair{key, &KeySettings}})
    if (was_set && InForeground(saved->fd)) {
      saved->valid = 1;
      tcsetattr(saved->fd, TCSANOW, &saved->applied);
    }
  errno = saved_errno;
}

void InstallSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnBreakSignal;  // no SA_RESTART: a waiting read returns
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnTerminationSignal;
  action.sa_mask = StopSignals();
  for (int s : kTerminationSignals) sigaction(s, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  InstallStopHandler();
}

}  // namespace

// ================================================================ host calls

namespace host {

Lookup LookUp(std::string_view name) {
  Path path;
  switch (Resolve(name, path)) {
    case Resolved::NoHandle:
      return Lookup::Unknown;
    case Resolved::TooLong:
      return Lookup::Missing;
    case Resolved::Ok:
      break;
  }
  struct stat st {};
  return ::lstat(path.data(), &st) == 0 ? Lookup::Found : Lookup::Missing;
}

int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  return OpenPath(path, O_RDONLY, FileCall::Other, handle, size, name);
}

int Create(std::string_view name, FileHandle& handle) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  // Read-only is the owner's write bit, for every user: root could
  // otherwise truncate the file.
  struct stat st {};
  if (::stat(path.data(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return io::kAccessDenied;
  std::int64_t size = 0;
  int code = OpenPath(path, O_WRONLY | O_CREAT | O_TRUNC, FileCall::Create, handle, size);
  // A create finds no file only where a directory on its way is missing,
  // a link's target's among them.
  return code == io::kFileNotFound ? io::kPathNotFound : code;
}

int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  got = 0;
  const int fd = static_cast<int>(handle);
  // A file on disk never waits; a pipe or a device may, and a break or a
  // held signal must end that wait.
  if (WouldWait(fd, POLLIN) && !WaitFor(fd, POLLIN)) return kInterrupted;
  for (;;) {
    ssize_t n = ::read(fd, bytes, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return io::kOk;
    }
    if (errno != EINTR) return CodeFor(errno, FileCall::Other);
    if (Stopping()) return kInterrupted;
  }
}

bool StartRead(FileHandle handle, std::uint8_t* bytes, std::size_t size) {
  const int fd = static_cast<int>(handle);
  // A pipe or a device is read when its bytes are needed: its reads may
  // wait, and a break must be able to end that wait.
  struct stat st {};
  if (Ahead.fd >= 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !HelperRunning()) return false;
  Ahead.fd = fd;
  Ahead.bytes = bytes;
  Ahead.size = size;
  ::sem_post(&AheadRequested);
  return true;
}

int FinishRead(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  if (Ahead.fd != static_cast<int>(handle) || Ahead.bytes != bytes || Ahead.size != size)
    return Read(handle, bytes, size, got);
  // A file on disk does not make the read wait for long: a break is acted
  // on once it is done, as with a read made in place.
  while (::sem_wait(&AheadDone) != 0) {
  }
  Ahead.fd = -1;
  got = 0;
  if (Ahead.got < 0) return CodeFor(Ahead.error, FileCall::Other);
  got = static_cast<std::size_t>(Ahead.got);
  return io::kOk;
}

int Size(FileHandle handle, std::int64_t& size) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return CodeFor(errno, FileCall::Other);
  size = S_ISREG(st.st_mode) ? st.st_size : -1;
  return io::kOk;
}

int Modified(FileHandle handle, std::int64_t& modified) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return CodeFor(errno, FileCall::Other);
  modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return io::kOk;
}

int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored) {
  stored = 0;
  const int fd = static_cast<int>(handle);
  while (stored < size) {
    ssize_t n = ::write(fd, bytes + stored, size - stored);
    if (n > 0) {
      stored += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return io::kWriteIncomplete;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return CodeFor(errno, FileCall::Other);
    // The output waits for room (a pipe nobody reads). Only such a wait
    // lets a termination signal end the process at once, as the run could
    // not write its records out anyway; a break stops the run, and what
    // was not written is lost.
    WriteWaits = 1;
    if (HeldSignal) OnTerminationSignal(HeldSignal);
    bool room = WaitFor(fd, POLLOUT);
    WriteWaits = 0;
    if (!room) return kInterrupted;
  }
  return io::kOk;
}

int Seek(FileHandle handle, std::int64_t offset) {
  return ::lseek(static_cast<int>(handle), offset, SEEK_SET) < 0 ? CodeFor(errno, FileCall::Other) : io::kOk;
}

int Close(FileHandle handle) {
  // A close that reports a late write failure (a network file system)
  // fails the run; EINTR leaves the descriptor closed on Linux.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return CodeFor(errno, FileCall::Other);
  return io::kOk;
}

int ListFolder(std::string_view name, FolderEntryCall each, void* context, bool details) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  DIR* folder = ::opendir(path.data());
  if (folder == nullptr) return CodeFor(errno, FileCall::Other, &path);
  const int fd = ::dirfd(folder);
  int code = io::kOk;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      if (errno != 0) code = CodeFor(errno, FileCall::Other);
      break;
    }
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
#ifdef DT_UNKNOWN
    if (!details && entry->d_type != DT_UNKNOWN) {
      const EntryKind kind = entry->d_type == DT_REG ? EntryKind::File
                             : entry->d_type == DT_DIR ? EntryKind::Folder
                                                       : EntryKind::Other;
      each(context, entry_name, kind, 0, 0, entry->d_type == DT_LNK);
      continue;
    }
#endif
    // The entry as it is; a link is looked at again, through to its target.
    struct stat st {};
    EntryKind kind = EntryKind::Other;
    std::int64_t size = 0, modified = 0;
    bool known = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool link = known && S_ISLNK(st.st_mode);
    if (link) known = ::fstatat(fd, entry->d_name, &st, 0) == 0;
    if (known) {
      if (S_ISREG(st.st_mode)) kind = EntryKind::File, size = st.st_size;
      else if (S_ISDIR(st.st_mode)) kind = EntryKind::Folder;
      modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    each(context, entry_name, kind, size, modified, link);
  }
  ::closedir(folder);
  return code;
}

int MakeFolder(std::string_view name) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  if (::mkdir(path.data(), 0777) == 0) return io::kOk;
  int error = errno;
  if (error != EEXIST) return CodeFor(error, FileCall::Create, &path);
  // mkdir follows no link at its last part: what stands there is looked at
  // as it is.
  struct stat st {};
  if (::lstat(path.data(), &st) != 0) return CodeFor(errno, FileCall::Other, &path);
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? io::kOk : io::kAccessDenied;
}

int OpenRegular(std::string_view name, FileHandle& handle, std::int64_t& size) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return CodeFor(errno, FileCall::Other, &path);
  struct stat st {};
  int code = io::kOk;
  if (::fstat(fd, &st) != 0) code = CodeFor(errno, FileCall::Other);
  else if (!S_ISREG(st.st_mode)) code = kNotRegularFile;
  else if (int status = ::fcntl(fd, F_GETFL); status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0)
    code = CodeFor(errno, FileCall::Other);
  if (code != io::kOk) {
    ::close(fd);
    return code;
  }
  handle = fd;
  size = st.st_size;
  return io::kOk;
}

int CreateNew(std::string_view name, FileHandle& handle) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return CodeFor(errno, FileCall::Create, &path);
  handle = fd;
  return io::kOk;
}

int LockFile(std::string_view name, bool wait, FileHandle& handle) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  int fd = ::open(path.data(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return CodeFor(errno, FileCall::Create, &path);
  // POSIX's record lock over the whole file, which every system has; it
  // goes with the process, and so with its end however it comes.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &whole) == 0) {
      handle = fd;
      return io::kOk;
    }
    const int error = errno;
    if (error != EACCES && error != EAGAIN && error != EINTR) {
      ::close(fd);
      return CodeFor(error, FileCall::Other, &path);
    }
    if (!wait || Stopping()) {
      ::close(fd);
      return wait ? kInterrupted : kLockTaken;
    }
    // Asked again every few milliseconds: a wait that a break or a held
    // signal ends at once, with no race between the test and the wait.
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

int Rename(std::string_view from, std::string_view to) {
  Path from_path, to_path;
  if (int code = ResolveFor(from, from_path)) return code;
  if (int code = ResolveFor(to, to_path)) return code;
  return ::rename(from_path.data(), to_path.data()) == 0 ? io::kOk : CodeFor(errno, FileCall::Create, &to_path);
}

int Remove(std::string_view name) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  return ::unlink(path.data()) == 0 ? io::kOk : CodeFor(errno, FileCall::Other, &path);
}

bool Identify(std::string_view name, FileIdentity& identity) {
  Path path;
  struct stat st {};
  if (ResolveFor(name, path) != io::kOk || ::stat(path.data(), &st) != 0) return false;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

void RemoveIfEndedAtOnce(std::string_view name, bool remove) {
  Path path;
  if (ResolveFor(name, path) != io::kOk) return;
  pthread_mutex_lock(&RemovedLock);
  for (RemovedFile& file : RemovedAtOnce) {
    if (remove && !file.used) {
      std::memcpy(file.path.data(), path.data(), std::strlen(path.data()) + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      file.used = 1;
      break;
    }
    if (!remove && file.used && std::strcmp(file.path.data(), path.data()) == 0) {
      file.used = 0;
      break;
    }
  }
  pthread_mutex_unlock(&RemovedLock);
}

bool IsReadOnly(std::string_view name) {
  Path path;
  struct stat st {};
  return ResolveFor(name, path) == io::kOk && ::stat(path.data(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::size_t CurrentFolder(char* into, std::size_t capacity) {
  if (::getcwd(into, capacity) == nullptr) return 0;
  return std::strlen(into);
}

std::size_t RealPath(std::string_view name, char* into, std::size_t capacity) {
  Path path;
  std::array<char, PATH_MAX> real{};
  if (ResolveFor(name, path) != io::kOk || ::realpath(path.data(), real.data()) == nullptr) return 0;
  std::size_t length = std::strlen(real.data());
  if (length >= capacity) return 0;
  std::memcpy(into, real.data(), length + 1);
  return length;
}

FileHandle StandardOutputFile() { return STDOUT_FILENO; }

FileHandle StandardInputFile() { return STDIN_FILENO; }

void TakeNamesExactly(bool exactly) { ExactNames = exactly; }

bool SetNameFolder(std::string_view folder) {
  NameFolderLength = 0;
  NameFolder[0] = '\0';
  if (folder.empty()) return true;
  // Room for the longest name a run forms (its base name and extension),
  // or a pen file's, after it.
  constexpr std::size_t kLongestName = 36 * 4;
  if (folder.size() + 2 + kLongestName > NameFolder.size()) return false;
  std::memcpy(NameFolder.data(), folder.data(), folder.size());
  NameFolderLength = folder.size();
  if (NameFolder[NameFolderLength - 1] != '/') NameFolder[NameFolderLength++] = '/';
  NameFolder[NameFolderLength] = '\0';
  return true;
}

int KindOf(std::string_view name, EntryKind& kind) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  struct stat st {};
  if (::stat(path.data(), &st) != 0) return CodeFor(errno, FileCall::Other, &path);
  kind = S_ISREG(st.st_mode) ? EntryKind::File : S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
  return io::kOk;
}

bool TakesName(std::string_view) { return true; }  // a name is bytes

std::size_t LongestPath() { return PATH_MAX - 1; }

void RefuseWaitingFiles(bool refuse) {
  RefuseWaiting = refuse;
  WaitingRefused[0] = '\0';
}

std::string_view WaitingFileRefused() { return WaitingRefused.data(); }

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string_view PathSeparators() { return "\\/"; }

namespace {
bool NoLinks(int error) {
  switch (error) {
    case EPERM:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return true;
    default:
      return false;
  }
}
}  // namespace

// A log that does not end in a newline had its last line cut short: the
// mark ends it before anything else is appended.
int EndCutLine(int fd, std::string_view cut_mark) {
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) != 0) return CodeFor(errno, FileCall::Other);
  if (st.st_size > 0 && S_ISREG(st.st_mode) && ::pread(fd, &last, 1, st.st_size - 1) != 1)
    return errno == EBADF ? io::kOk : CodeFor(errno, FileCall::Other);
  if (last != '\n' && !WriteAll(fd, cut_mark.data(), cut_mark.size())) return CodeFor(errno, FileCall::Other);
  return io::kOk;
}

int OpenLog(std::string_view name, std::string_view header, bool fresh, std::string_view cut_mark,
            FileHandle& handle) {
  Path path;
  if (int code = ResolveFor(name, path)) return code;
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  if (fresh) {
    int fd = ::open(path.data(), kAppend | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return CodeFor(errno, FileCall::Create, &path);
    if (!WriteAll(fd, header.data(), header.size())) {
      int code = CodeFor(errno, FileCall::Other);
      ::close(fd);
      return code;
    }
    handle = fd;
    return io::kOk;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read too, for the last byte; a log the user may only write is
    // appended to as it is.
    int fd = ::open(path.data(), (kAppend & ~O_WRONLY) | O_RDWR);
    if (fd < 0 && errno == EACCES) fd = ::open(path.data(), kAppend);
    if (fd >= 0) {
      if (int code = EndCutLine(fd, cut_mark)) {
        ::close(fd);
        return code;
      }
      handle = fd;
      return io::kOk;
    }
    if (errno != ENOENT || attempt > 0) return CodeFor(errno, FileCall::Other, &path);
    // A new log is made whole beside its name and linked to it, so that of
    // several processes starting together one header lands, and first.
    Path temporary = path;
    std::size_t length = std::strlen(temporary.data());
    if (!Append(temporary, length, ".XXXXXX")) return io::kPathNotFound;
    int made = ::mkstemp(temporary.data());
    if (made < 0) return CodeFor(errno, FileCall::Create, &path);
    bool written = WriteAll(made, header.data(), header.size()) && ::fsync(made) == 0;
    int error = errno;
    ::close(made);
    bool linked = written && ::link(temporary.data(), path.data()) == 0;
    if (written && !linked && errno != EEXIST) error = errno, written = false;
    ::unlink(temporary.data());
    if (!written && NoLinks(error)) {
      // A file system without links: created here, the header its first write.
      int created = ::open(path.data(), kAppend | O_CREAT | O_EXCL, 0666);
      if (created < 0 && errno == EEXIST) continue;
      if (created < 0) return CodeFor(errno, FileCall::Create, &path);
      if (!WriteAll(created, header.data(), header.size())) {
        error = errno;
        ::close(created);
        return CodeFor(error, FileCall::Other);
      }
      handle = created;
      return io::kOk;
    }
    if (!written) return CodeFor(error, FileCall::Create, &path);
  }
  return io::kGeneralFailure;
}

double WallClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double MonotonicClock() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

void PauseWhenAloneOnConsole() {}  // a terminal outlives its programs

bool TerminalOpen() {
  // The screen goes where standard error goes: with it redirected, the
  // terminal is left alone and the screen kept in memory.
  if (!isatty(STDERR_FILENO)) return false;
  Tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Tty < 0) return false;
  // No echo for the run, so that type-ahead (and the terminal's own ^C)
  // does not land on the screen; the break key still signals.
  Apply(ConsoleSettings, Tty, [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL); });
  return true;
}

void TerminalClear() { Emit("\x1b[H\x1b[2J"); }

void TerminalMoveTo(int column, int row) {
  char sequence[24];
  int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  Emit({sequence, static_cast<std::size_t>(n)});
}

void TerminalText(std::string_view text) { Emit(text); }
void TerminalBell() { Emit("\a"); }
void TerminalLineEnd() { Emit("\r\n"); }

void TerminalFlush() {
  if (Tty >= 0 && TerminalOutUsed > 0) WriteAll(Tty, TerminalOut.data(), TerminalOutUsed);
  TerminalOutUsed = 0;
}

void TerminalClose() {
  TerminalFlush();
  RestoreTerminal();
  if (Tty >= 0) ::close(Tty);
  Tty = -1;
}

char ReadKey() {
  if (BreakFlag) return kExtendedKey;
  if (!isatty(STDIN_FILENO)) {
    unsigned char c = 0;
    if (!ReadOneByte(STDIN_FILENO, c)) return kExtendedKey;  // end of input is not Y
    if (c == kBreakKey) BreakFlag = 1;
    return static_cast<char>(c);
  }
  // Non-canonical, and the break key arrives as the byte 3.
  Apply(KeySettings, STDIN_FILENO, [](termios& t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  });
  char key = ReadTerminalKey(STDIN_FILENO);
  Restore(KeySettings);
  return key;
}

bool TakeBreak() {
  if (!BreakFlag) return false;
  BreakFlag = 0;
  return true;
}

void DiscardInput() {
  if (Tty >= 0) tcflush(Tty, TCIFLUSH);
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

// ================================================================ process

void ProcessStart() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A closed standard stream would hand its number to a file the program
  // opens, and the screen or an error line would be written into it.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      if (fd == STDOUT_FILENO) StandardOutputClosed = true;
      int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  InstallSignals();
}

std::string_view FirstArgument(int argc, char** argv) { return argc > 1 ? argv[1] : std::string_view(); }

int ArgumentCount(int argc, char**) { return argc > 1 ? argc - 1 : 0; }
std::string_view Argument(int argc, char** argv, int index) {
  return index >= 0 && index + 1 < argc ? argv[index + 1] : std::string_view();
}

std::string_view EditionName() { return "POSIX edition, one file per run"; }

bool IsHelpOption(std::string_view argument) { return argument == "--help"; }

UsageWords PlatformUsageWords() {
  return {.screen = "the terminal", .drawn_on = "on", .more_before = "More in the manual: man ",
          .more_after = ""};
}

// Text for a standard output that was closed is lost: a failure.
bool WriteStandardOutput(std::string_view text) {
  return !StandardOutputClosed && WriteAll(STDOUT_FILENO, text.data(), text.size());
}
void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

void HoldTermination() { HoldingTermination = 1; }

int TerminationRequested() { return HeldSignal; }

void EndByTermination(int signal_number) { EndAsSignal(signal_number); }

void ProcessExit(int status) {
  if (HeldSignal) EndAsSignal(HeldSignal);
  ::_exit(status & 0xFF);
}

void OnEndAtOnce(EndAtOnceHook hook) { EndAtOnce = hook; }

}  // namespace host
}  // namespace platform
