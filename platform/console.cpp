#include "platform/console.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

enum class Mode { Unopened, Terminal, Memory, Closed };

constexpr char kBell = 7;
constexpr unsigned char kBreakKey = 3;  // Ctrl-C
constexpr unsigned char kEscape = 27;
// How long the rest of a function key's escape sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;

Mode g_mode = Mode::Unopened;
int g_tty = -1;
int g_column = 1;
int g_row = 1;

volatile std::sig_atomic_t g_break = 0;

// Terminal settings to put back: the console's for the whole run, and
// standard input's while a key is read.
struct SavedSettings {
  volatile std::sig_atomic_t valid = 0;
  int fd = -1;
  termios settings{};  // to put back
  termios applied{};   // what the program set, for after a stop
};
SavedSettings g_console_settings;
SavedSettings g_key_settings;

std::array<char, 4096> g_out;
std::size_t g_out_used = 0;

// One screen cell holds one character: up to four bytes of UTF-8.
struct Cell {
  std::array<char, 4> bytes{' '};
  unsigned char length = 1;
};
using ScreenRow = std::array<Cell, kScreenColumns>;
std::array<ScreenRow, kScreenRows> g_screen;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the console never fails the run
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Flush() {
  if (g_mode == Mode::Terminal && g_out_used > 0) WriteAll(g_tty, g_out.data(), g_out_used);
  g_out_used = 0;
}

void Emit(const char* bytes, std::size_t size) {
  if (g_out_used + size > g_out.size()) Flush();
  std::memcpy(g_out.data() + g_out_used, bytes, size);
  g_out_used += size;
}

void Emit(std::string_view text) { Emit(text.data(), text.size()); }

void BlankRow(ScreenRow& row) { row.fill(Cell{}); }

void NextRow() {
  g_column = 1;
  if (g_row < kScreenRows) {
    ++g_row;
    return;
  }
  for (int r = 1; r < kScreenRows; ++r) g_screen[r - 1] = g_screen[r];
  BlankRow(g_screen[kScreenRows - 1]);
}

void PutCell(const char* bytes, std::size_t size) {
  if (g_mode == Mode::Terminal) {
    Emit(bytes, size);
  } else {
    Cell& cell = g_screen[g_row - 1][g_column - 1];
    std::memcpy(cell.bytes.data(), bytes, size);
    cell.length = static_cast<unsigned char>(size);
  }
  if (++g_column > kScreenColumns) {
    // Wrap here rather than trust the terminal's own wrap, so the screen
    // is the same in a terminal of any width.
    if (g_mode == Mode::Terminal) Emit("\r\n");
    NextRow();
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t SequenceLength(std::string_view text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!IsContinuation(at(i))) return 0;
  return length;
}

// Writes the in-memory screen to standard error: rows down to the last
// one that is not blank, trailing blanks cut. Safe in a signal handler.
void DumpScreen() {
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    for (const Cell& cell : g_screen[r - 1])
      if (cell.length != 1 || cell.bytes[0] != ' ') last = r;
  for (int r = 1; r <= last; ++r) {
    char line[kScreenColumns * 4 + 1];
    std::size_t used = 0, kept = 0;
    for (const Cell& cell : g_screen[r - 1]) {
      for (unsigned char i = 0; i < cell.length; ++i) line[used++] = cell.bytes[i];
      if (cell.length != 1 || cell.bytes[0] != ' ') kept = used;
    }
    line[kept++] = '\n';
    WriteAll(STDERR_FILENO, line, kept);
  }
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
  Restore(g_key_settings);
  Restore(g_console_settings);
}

void OnBreakSignal(int) { g_break = 1; }

void OnTerminationSignal(int signal_number) {
  RestoreTerminal();
  if (g_mode == Mode::Memory) DumpScreen();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // delivered, with its default action, on return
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
  bool console = g_console_settings.valid, key = g_key_settings.valid;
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
  for (auto [was_set, saved] : {std::pair{console, &g_console_settings}, std::pair{key, &g_key_settings}})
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
  for (int s : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
  InstallStopHandler();
}

bool MoreWithin(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

// Reads one byte; false at end of input, on an error or on a user break.
bool ReadByte(int fd, unsigned char& c) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR && !g_break) continue;
    return false;
  }
}

bool ReadFollowing(int fd, unsigned char& c) { return MoreWithin(fd, kSequenceWaitMs) && ReadByte(fd, c); }

// One key from a terminal in non-canonical mode: an escape sequence or a
// multi-byte character is consumed whole.
char ReadTerminalKey(int fd) {
  unsigned char c = 0;
  if (!ReadByte(fd, c)) return kExtendedKey;
  if (c == kBreakKey) g_break = 1;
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

}  // namespace

void ConsoleOpen() {
  InstallSignals();
  g_screen.fill(ScreenRow{});
  g_tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_tty < 0) {
    g_mode = Mode::Memory;
    return;
  }
  g_mode = Mode::Terminal;
  // No echo for the run, so that type-ahead (and the terminal's own ^C)
  // does not land on the screen; the break key still signals.
  Apply(g_console_settings, g_tty, [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL); });
}

void ConsoleClear() {
  if (g_mode == Mode::Terminal) Emit("\x1b[H\x1b[2J");
  for (ScreenRow& row : g_screen) BlankRow(row);
  g_column = 1;
  g_row = 1;
}

void ConsoleGoto(int column, int row) {
  if (g_mode != Mode::Terminal && g_mode != Mode::Memory) return;
  g_column = column < 1 ? 1 : column > kScreenColumns ? kScreenColumns : column;
  g_row = row < 1 ? 1 : row > kScreenRows ? kScreenRows : row;
  if (g_mode == Mode::Terminal) {
    char sequence[16];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", g_row, g_column);
    Emit(sequence, static_cast<std::size_t>(n));
  }
}

void ConsoleWrite(std::string_view text) {
  if (g_mode != Mode::Terminal && g_mode != Mode::Memory) return;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == kBell) {
      if (g_mode == Mode::Terminal) Emit(&kBell, 1);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      PutCell("?", 1);  // a name must not be able to steer the terminal
      ++i;
    } else if (c < 0x80) {
      PutCell(&text[i], 1);
      ++i;
    } else if (std::size_t length = SequenceLength(text.substr(i)); length > 0) {
      bool c1_control = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (c1_control)
        PutCell("?", 1);
      else
        PutCell(&text[i], length);
      i += length;
    } else {
      // A byte that is not UTF-8 passes as one character, except those that
      // an 8-bit terminal reads as controls.
      if (c < 0xA0)
        PutCell("?", 1);
      else
        PutCell(&text[i], 1);
      ++i;
    }
  }
  Flush();
}

void ConsoleLineEnd() {
  if (g_mode != Mode::Terminal && g_mode != Mode::Memory) return;
  if (g_mode == Mode::Terminal) Emit("\r\n");
  NextRow();
  Flush();
}

char ConsoleReadKey() {
  Flush();
  if (g_break) return kExtendedKey;
  if (!isatty(STDIN_FILENO)) {
    unsigned char c = 0;
    if (!ReadByte(STDIN_FILENO, c)) return kExtendedKey;  // end of input is not Y
    if (c == kBreakKey) g_break = 1;
    return static_cast<char>(c);
  }
  // Non-canonical, and the break key arrives as the byte 3.
  Apply(g_key_settings, STDIN_FILENO, [](termios& t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  });
  char key = ReadTerminalKey(STDIN_FILENO);
  Restore(g_key_settings);
  return key;
}

bool ConsoleTakeBreak() {
  if (!g_break) return false;
  g_break = 0;
  return true;
}

void ConsoleDiscardInput() {
  if (g_mode == Mode::Terminal) tcflush(g_tty, TCIFLUSH);
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void ConsoleClose() {
  Flush();
  RestoreTerminal();
  if (g_mode == Mode::Memory) DumpScreen();
  if (g_tty >= 0) ::close(g_tty);
  g_tty = -1;
  g_mode = Mode::Closed;
}

}  // namespace platform
