// The console's own cursor and 80-column wrap, the characters it shows, and
// the in-memory screen for a run without a terminal. Drawing on a real
// terminal goes through the host.
#include "platform/console.h"

#include <array>
#include <cstring>

#include "platform/host.h"
#include "platform/utf8.h"

namespace platform {
namespace {

enum class Mode { Unopened, Terminal, Memory, Silent, Closed };

constexpr std::string_view kReplacement = "?";

Mode ScreenMode = Mode::Unopened;
char SilentAnswer = kExtendedKey;
int CursorColumn = 1;
int CursorRow = 1;

// One screen cell: a character of one or two columns with the zero-width
// marks that follow it, or the right half of a wide character.
struct Cell {
  std::array<char, 16> bytes{' '};
  unsigned char length = 1;
  unsigned char columns = 1;  // 0: right half of the wide character before it
};
using ScreenRow = std::array<Cell, kScreenColumns>;
std::array<ScreenRow, kScreenRows> Screen;

// Rows and columns count from 1.
ScreenRow& RowAt(int row) { return Screen[static_cast<std::size_t>(row - 1)]; }
Cell& CellAt(ScreenRow& row, int column) { return row[static_cast<std::size_t>(column - 1)]; }

bool Active() { return ScreenMode == Mode::Terminal || ScreenMode == Mode::Memory; }

void NextRow() {
  CursorColumn = 1;
  if (CursorRow < kScreenRows) {
    ++CursorRow;
    return;
  }
  for (int r = 1; r < kScreenRows; ++r) RowAt(r) = RowAt(r + 1);
  RowAt(kScreenRows).fill(Cell{});
}

// The console wraps at column 80 itself rather than trust the terminal's
// own wrap, so the screen is the same in a terminal of any width.
void Wrap() {
  if (ScreenMode == Mode::Terminal) host::TerminalLineEnd();
  NextRow();
}

// Overwriting half of a wide character blanks its other half, as a
// terminal does.
void ClearWideHalves(ScreenRow& row, int column, int columns) {
  for (int c = column; c < column + columns && c <= kScreenColumns; ++c) {
    Cell& cell = CellAt(row, c);
    if (cell.columns == 0 && c > 1) CellAt(row, c - 1) = Cell{};
    if (cell.columns == 2 && c < kScreenColumns) CellAt(row, c + 1) = Cell{};
  }
}

void PutCell(std::string_view bytes, int columns) {
  if (columns == 2 && CursorColumn == kScreenColumns) Wrap();  // a wide character never splits
  if (ScreenMode == Mode::Terminal) {
    host::TerminalText(bytes);
  } else {
    ScreenRow& row = RowAt(CursorRow);
    ClearWideHalves(row, CursorColumn, columns);
    Cell& cell = CellAt(row, CursorColumn);
    std::memcpy(cell.bytes.data(), bytes.data(), bytes.size());
    cell.length = static_cast<unsigned char>(bytes.size());
    cell.columns = static_cast<unsigned char>(columns);
    if (columns == 2) CellAt(row, CursorColumn + 1) = Cell{{}, 0, 0};
  }
  CursorColumn += columns;
  if (CursorColumn > kScreenColumns) Wrap();
}

// A zero-width mark joins the character before it on the row; with none
// there, or no room left in its cell, it shows as '?'.
void PutMark(std::string_view bytes) {
  if (CursorColumn == 1) return PutCell(kReplacement, 1);
  if (ScreenMode == Mode::Terminal) return host::TerminalText(bytes);
  ScreenRow& row = RowAt(CursorRow);
  int base = CursorColumn - 1;
  if (base > 1 && CellAt(row, base).columns == 0) --base;
  Cell& cell = CellAt(row, base);
  if (cell.length + bytes.size() > cell.bytes.size()) return PutCell(kReplacement, 1);
  std::memcpy(cell.bytes.data() + cell.length, bytes.data(), bytes.size());
  cell.length = static_cast<unsigned char>(cell.length + bytes.size());
}

bool IsBlank(const Cell& cell) { return cell.columns == 1 && cell.length == 1 && cell.bytes[0] == ' '; }

// Writes the in-memory screen to standard error: rows down to the last one
// that is not blank, trailing blanks cut. Safe in a signal handler.
void DumpScreen() {
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    for (const Cell& cell : RowAt(r))
      if (!IsBlank(cell)) last = r;
  for (int r = 1; r <= last; ++r) {
    char line[kScreenColumns * sizeof(Cell::bytes) + 1];
    std::size_t used = 0, kept = 0;
    for (const Cell& cell : RowAt(r)) {
      if (cell.columns == 0) continue;
      std::memcpy(line + used, cell.bytes.data(), cell.length);
      used += cell.length;
      if (!IsBlank(cell)) kept = used;
    }
    line[kept++] = '\n';
    host::WriteStandardError({line, kept});
  }
}

// The process ends at once (a second termination signal): what the
// in-memory screen holds is written out. Safe in a signal handler.
void AbandonScreen() {
  if (ScreenMode == Mode::Memory) DumpScreen();
  ScreenMode = Mode::Closed;
}

}  // namespace

void ConsoleOpen() {
  for (ScreenRow& row : Screen) row.fill(Cell{});
  ScreenMode = host::TerminalOpen() ? Mode::Terminal : Mode::Memory;
  host::OnEndAtOnce(AbandonScreen);
}

void ConsoleOpenSilent(char answer) {
  ScreenMode = Mode::Silent;
  SilentAnswer = answer;
  CursorColumn = CursorRow = 1;
}

void ConsoleClear() {
  if (!Active()) return;
  if (ScreenMode == Mode::Terminal) host::TerminalClear();
  for (ScreenRow& row : Screen) row.fill(Cell{});
  CursorColumn = 1;
  CursorRow = 1;
}

void ConsoleGoto(int column, int row) {
  if (!Active()) return;
  CursorColumn = column < 1 ? 1 : column > kScreenColumns ? kScreenColumns : column;
  CursorRow = row < 1 ? 1 : row > kScreenRows ? kScreenRows : row;
  if (ScreenMode == Mode::Terminal) host::TerminalMoveTo(CursorColumn, CursorRow);
}

void ConsoleWrite(std::string_view text) {
  if (!Active()) return;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    auto c = static_cast<unsigned char>(rest[0]);
    std::size_t length = Utf8SequenceLength(rest);
    if (c == kBell[0]) {
      if (ScreenMode == Mode::Terminal) host::TerminalBell();
    } else if (c < 0x20 || c == 0x7F) {
      PutCell(kReplacement, 1);  // a name must not be able to steer the terminal
    } else if (c < 0x80) {
      PutCell(rest.substr(0, 1), 1);
    } else if (length == 0) {
      // A byte that is not UTF-8 passes as one character, except those that
      // an 8-bit terminal reads as controls.
      PutCell(c < 0xA0 ? kReplacement : rest.substr(0, 1), 1);
      length = 1;
    } else if (char32_t code = Utf8Decode(rest, length); code < 0xA0) {
      PutCell(kReplacement, 1);  // a C1 control
    } else if (int columns = CharacterColumns(code); columns == 0) {
      PutMark(rest.substr(0, length));
    } else {
      PutCell(rest.substr(0, length), columns);
    }
    i += length == 0 ? 1 : length;
  }
  if (ScreenMode == Mode::Terminal) host::TerminalFlush();
}

void ConsoleLineEnd() {
  if (!Active()) return;
  Wrap();
  if (ScreenMode == Mode::Terminal) host::TerminalFlush();
}

char ConsoleReadKey() {
  if (ScreenMode == Mode::Silent) return SilentAnswer;
  if (ScreenMode == Mode::Terminal) host::TerminalFlush();
  return host::ReadKey();
}

bool ConsoleTakeBreak() { return host::TakeBreak(); }

void ConsoleDiscardInput() { host::DiscardInput(); }

void ConsoleClose() {
  if (ScreenMode == Mode::Terminal) {
    host::TerminalFlush();
    host::TerminalClose();
  }
  if (ScreenMode == Mode::Memory) DumpScreen();
  ScreenMode = Mode::Closed;
}


}  // namespace platform
