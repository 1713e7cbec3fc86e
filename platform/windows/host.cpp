// The host layer on Windows: files through the Win32 file API with UTF-16
// names, the console through the console API, console control events in
// place of signals, process end.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/utf8.h"
#include "platform/windows/error_codes.h"

namespace platform {
namespace {

// ================================================================ names and codes

// Names are held as UTF-8 and handed to Windows as UTF-16.
std::wstring Wide(std::string_view text) {
  std::wstring wide;
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (text.empty()) return wide;
  // The first call only measures, the second converts. The length is passed, so the view needs no
  // terminator and n counts none.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* text) {
  // With -1 the count includes the terminator: "ab" gives n = 3 and a string of 2, and the second
  // call writes its final zero over the string's own. A failure gives 0 and an empty result.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Where a relative name is found (host::SetNameFolder); empty for the
// current folder.
std::string NameFolder;

bool Absolute(std::string_view path) {
  // A drive letter is enough: "C:x" counts as absolute and is not put behind the name folder.
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// A name of the file calls as Windows is handed it.
std::wstring HostName(std::string_view name) {
  // Plain joining is enough, since SetNameFolder ends the folder with a separator.
  if (NameFolder.empty() || Absolute(name)) return Wide(name);
  return Wide(NameFolder + std::string(name));
}

// To be called straight after the failed call: another API call in between, even a CloseHandle,
// may change the last error.
int LastCode() { return CodeForWindowsError(GetLastError()); }

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// ================================================================ console

HANDLE ConsoleOut = INVALID_HANDLE_VALUE;  // CONOUT$ while the console is used
HANDLE ConsoleIn = INVALID_HANDLE_VALUE;   // CONIN$
// The modes as TerminalOpen found them, valid while ModesSaved is true.
DWORD ConsoleOutMode = 0, ConsoleInMode = 0;
bool ModesSaved = false;
SHORT WindowLeft = 0, WindowTop = 0;  // the visible window's corner: column 1, row 1
std::wstring PendingText;       // text not yet handed to the console

// Set by the control handler's thread and by the key readers on a character 3; cleared by
// TakeBreak and before the closing pause.
volatile LONG BreakFlag = 0;
// Once set by HoldTermination it stays set for the rest of the process.
volatile LONG HoldingTermination = 0;
// 0, or kHeldClose from the first held event on; it is never put back, and ProcessExit reads it to
// choose how to end.
volatile LONG HeldEvent = 0;

// Called from the control handler's thread, and only when the process is ended at once, not by
// ProcessExit.
host::EndAtOnceHook EndAtOnce = nullptr;
// The files to remove if the process is ended at once, by any thread.
std::vector<std::wstring> RemovedAtOnce;
CRITICAL_SECTION* RemovedLock() {
  static CRITICAL_SECTION lock;
  // The static's initialiser runs once even when several threads arrive together, so the lock is
  // made before its first use. The control handler's thread takes it too.
  static const bool made = (InitializeCriticalSection(&lock), true);
  (void)made;
  return &lock;
}

// The run drew on a console that no other process shares.
bool AloneOnConsole = false;

// The exit status of a process ended by a console close or Ctrl-C.
constexpr DWORD kControlExit = 0xC000013A;
constexpr int kHeldClose = 15;  // what TerminationRequested reports
// The longest a key wait goes on after the break flag is set from another thread.
constexpr DWORD kKeyWaitSliceMs = 50;

// Only queues; nothing appears until TerminalFlush.
void Emit(std::wstring_view text) { PendingText.append(text); }

void RestoreConsoleModes() {
  // Makes a second call do nothing. The handles must still be open here, so TerminalClose restores
  // before it closes them.
  if (!ModesSaved) return;
  SetConsoleMode(ConsoleOut, ConsoleOutMode);
  SetConsoleMode(ConsoleIn, ConsoleInMode);
  ModesSaved = false;
}

// Windows runs this on a thread of its own, beside the run. Returning TRUE for a break keeps the
// default handler from ending the process.
BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    InterlockedExchange(&BreakFlag, 1);
    return TRUE;
  }
  // A closed console, a log-off or a shutdown: as SIGTERM on POSIX. Held,
  // the run writes out what it translated and ends the process itself,
  // while this thread waits (Windows gives it a few seconds).
  if (HoldingTermination && InterlockedCompareExchange(&HeldEvent, kHeldClose, 0) == 0) {
    // Only the first event finds HeldEvent at 0 and waits here: returning would let Windows end
    // the process before the run has written its output. A second event gets 15 back from the
    // exchange and goes on to the immediate end.
    Sleep(INFINITE);
  }
  RestoreConsoleModes();
  if (EndAtOnce != nullptr) EndAtOnce();
  // Another thread may be adding or erasing a name at this moment.
  EnterCriticalSection(RemovedLock());
  for (const std::wstring& name : RemovedAtOnce) DeleteFileW(name.c_str());
  LeaveCriticalSection(RemovedLock());
  ExitProcess(kControlExit);
}

// Holding Shift or Ctrl down sends a key event of its own; without this test it would count as the
// key waited for.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

bool WriteHandle(HANDLE handle, std::string_view text) {
  // GetStdHandle gives null when the process has no such stream, and INVALID_HANDLE_VALUE on
  // failure; both count as not written.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (!text.empty()) {
    DWORD written = 0;
    // A write that succeeds with no bytes is taken as failure, else the loop would never end.
    // Empty text never gets here and counts as written.
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

int CodeForWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return io::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return io::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return io::kTooManyOpen;
    // A name already taken gives the same code as a refused one; OutputFileStream::CreateReplacing
    // depends on this to try its next temporary name.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
      return io::kAccessDenied;
    // The same code that Write gives when a write stores no bytes.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return io::kWriteIncomplete;
    // For example ERROR_NOT_READY (21) is 2 past ERROR_WRITE_PROTECT and becomes 152. Whatever
    // lies outside the range is a general failure, so no error is ever reported as success.
    default:
      // The disk conditions, ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE
      // (31), are the critical errors 0 to 12: codes 150 to 162.
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return io::kWriteProtected + static_cast<int>(error - ERROR_WRITE_PROTECT);
      return io::kGeneralFailure;
  }
}

unsigned long CreationAttributes(unsigned long existing) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // INVALID_FILE_ATTRIBUTES has every bit set and would look hidden and system, so it is tested
  // first. An existing 0x22 (hidden, archive) yields 0x02: only the two bits that matter are
  // passed.
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & kKept) == 0) return FILE_ATTRIBUTE_NORMAL;
  return existing & kKept;
}

unsigned long RunOutputMode(unsigned long mode, int buffer_columns) {
  // Needed for the bell and the CR LF that TerminalBell and TerminalLineEnd send to act as
  // controls.
  mode |= ENABLE_PROCESSED_OUTPUT;
  if (buffer_columns >= 80) return mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
  return mode | ENABLE_WRAP_AT_EOL_OUTPUT;
}

bool PauseBeforeClosing(bool console_used, bool input_is_console, unsigned long console_processes) {
  // Exactly 1 means this process alone. A count of 0, which a failed GetConsoleProcessList gives,
  // means no pause.
  return console_used && input_is_console && console_processes == 1;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb\r\n" becomes "a\r\nb\r\n". Each text is judged alone: a line feed at its very start
    // gets a carriage return whatever an earlier call ended with.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// ================================================================ host calls

namespace host {

Lookup LookUp(std::string_view name) {
  // A search by attributes: any kind of entry counts, and a wildcard in
  // the name matches nothing but itself.
  if (GetFileAttributesW(HostName(name).c_str()) != INVALID_FILE_ATTRIBUTES) return Lookup::Found;
  // With no handles left the answer cannot be known; any other error, a refused access included,
  // counts as missing.
  return GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? Lookup::Unknown : Lookup::Missing;
}

// The handle is set only on success, and the caller then has to close it. The size stays -1 for a
// pipe or a device.
int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size) {
  HANDLE h = CreateFileW(HostName(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  size = -1;
  LARGE_INTEGER length{};
  if (GetFileType(h) == FILE_TYPE_DISK) {
    if (!GetFileSizeEx(h, &length)) {
      // Taken before CloseHandle, which may overwrite the last error.
      int code = LastCode();
      CloseHandle(h);
      return code;
    }
    size = length.QuadPart;
  }
  handle = reinterpret_cast<FileHandle>(h);
  return io::kOk;
}

int Create(std::string_view name, FileHandle& handle) {
  std::wstring wide = HostName(name);
  // The read-only attribute refuses the create for every user.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return io::kAccessDenied;
  // CREATE_ALWAYS empties an existing file at once, so the attribute check above has to come
  // first.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         CreationAttributes(attributes), nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  handle = reinterpret_cast<FileHandle>(h);
  return io::kOk;
}

int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!ReadFile(AsHandle(handle), bytes, static_cast<DWORD>(size), &n, nullptr)) {
    DWORD error = GetLastError();
    // A pipe whose writer has closed reports a broken pipe, not zero bytes. Both errors become
    // success with got at 0, which HostFileBuffer takes as the end.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return io::kOk;  // the end
    return CodeForWindowsError(error);
  }
  got = n;
  return io::kOk;
}

// Every read is made in place, when it is asked for.
bool StartRead(FileHandle, std::uint8_t*, std::size_t) { return false; }

// StartRead never begins a read, so the whole read happens here and blocks until it is done.
int FinishRead(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  return Read(handle, bytes, size, got);
}

int Size(FileHandle handle, std::int64_t& size) {
  // A pipe or a device keeps -1 together with kOk; seekoff tests the size for this and not only
  // the code.
  size = -1;
  if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) return io::kOk;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(AsHandle(handle), &length)) return LastCode();
  size = length.QuadPart;
  return io::kOk;
}

int Modified(FileHandle handle, std::int64_t& modified) {
  FILETIME written{};
  if (!GetFileTime(AsHandle(handle), nullptr, nullptr, &written)) return LastCode();
  // 100 ns ticks since 1601, as nanoseconds since 1970, as ListFolder gives them.
  const auto ticks = static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
  modified = (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
  return io::kOk;
}

int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored) {
  // Kept up to date on failure too, so that the caller knows how much reached the file before the
  // error.
  stored = 0;
  while (stored < size) {
    DWORD n = 0;
    if (!WriteFile(AsHandle(handle), bytes + stored, static_cast<DWORD>(size - stored), &n, nullptr))
      return LastCode();
    if (n == 0) return io::kWriteIncomplete;  // the disk is full
    stored += n;
  }
  return io::kOk;
}

int Seek(FileHandle handle, std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  // A place past the end is accepted; a read there then finds the end of the file.
  return SetFilePointerEx(AsHandle(handle), to, nullptr, FILE_BEGIN) ? io::kOk : LastCode();
}

int Close(FileHandle handle) { return CloseHandle(AsHandle(handle)) ? io::kOk : LastCode(); }

int ListFolder(std::string_view name, FolderEntryCall each, void* context, bool) {
  std::wstring pattern = HostName(name);
  // "C:\data" becomes "C:\data\*". An empty name with no name folder becomes "*", the current
  // folder.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? io::kOk : CodeForWindowsError(error);  // an empty drive
  }
  int code = io::kOk;
  do {
    std::string entry = Utf8(found.cFileName);
    // In a do-while, continue goes to the condition, so the search still moves to the next entry.
    if (entry == "." || entry == "..") continue;
    EntryKind kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
    std::int64_t size = kind == EntryKind::File
                            ? static_cast<std::int64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow
                            : 0;
    // 100 ns ticks since 1601, as nanoseconds since 1970.
    const auto ticks = static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                       found.ftLastWriteTime.dwLowDateTime;
    // One second after the start of 1970 is 10,000,000 ticks past the constant, which gives
    // 1,000,000,000 ns. Times before 1970 come out negative, hence the signed type.
    const auto modified = (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
    // The entry's text lives for this pass only; a callback that keeps the name needs its own
    // copy.
    each(context, entry, kind, size, modified, (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  } while (FindNextFileW(search, &found));
  // FindNextFileW also returns false at the normal end, so only the last error tells a finished
  // listing from a broken one. It is read before FindClose can change it.
  if (GetLastError() != ERROR_NO_MORE_FILES) code = LastCode();
  FindClose(search);
  return code;
}

int MakeFolder(std::string_view name) {
  std::wstring wide = HostName(name);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return io::kOk;
  DWORD error = GetLastError();
  // An existing folder counts as made, so calling this twice succeeds. A file of that name, or a
  // link or junction, gives kAccessDenied.
  if (error != ERROR_ALREADY_EXISTS) return CodeForWindowsError(error);
  // A folder, and no link or junction to one.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
             ? io::kOk
             : io::kAccessDenied;
}

int OpenRegular(std::string_view name, FileHandle& handle, std::int64_t& size) {
  // The kind is asked of the open handle and not of the name, so it holds for what was really
  // opened. A folder fails already in OpenExisting, because CreateFileW opens one only with backup
  // semantics.
  if (int code = OpenExisting(name, handle, size)) return code;
  if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) {
    CloseHandle(AsHandle(handle));
    return kNotRegularFile;
  }
  return io::kOk;
}

int CreateNew(std::string_view name, FileHandle& handle) {
  // CREATE_NEW tests and creates in one step, so of two processes trying the same name only one
  // gets it.
  HANDLE h = CreateFileW(HostName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  handle = reinterpret_cast<FileHandle>(h);
  return io::kOk;
}

int LockFile(std::string_view name, bool wait, FileHandle& handle) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link in its place is opened itself,
  // never what it leads to.
  HANDLE h = CreateFileW(HostName(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
      handle = reinterpret_cast<FileHandle>(h);
      return io::kOk;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(h);
      return CodeForWindowsError(error);
    }
    if (!wait || BreakFlag || HeldEvent) {
      CloseHandle(h);
      return wait ? kInterrupted : kLockTaken;
    }
    // Asked again every few milliseconds, so that a break or a closed
    // console ends the wait at once.
    Sleep(10);
  }
}

int Rename(std::string_view from, std::string_view to) {
  // No copying is allowed, so a move to another volume fails instead of leaving a half-copied
  // target.
  return MoveFileExW(HostName(from).c_str(), HostName(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? io::kOk : LastCode();
}

int Remove(std::string_view name) { return DeleteFileW(HostName(name).c_str()) ? io::kOk : LastCode(); }

bool Identify(std::string_view name, FileIdentity& identity) {
  // Access 0 asks for the file's data about itself only, which works while others hold it open for
  // writing. Backup semantics let a folder be opened as well.
  HANDLE h = CreateFileW(HostName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  // Two names of one file, such as hard links, give the same volume serial number and file index.
  bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (known)
    identity = {info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return known;
}

void RemoveIfEndedAtOnce(std::string_view name, bool remove) {
  // The full name is built from the name folder of this moment, so a file has to be taken off the
  // list under the same folder it was put on with.
  const std::wstring wide = HostName(name);
  EnterCriticalSection(RemovedLock());
  // When the list is full the name is left out without a sign. The branch below tests remove again
  // so that such a call does not erase an entry instead.
  if (remove && RemovedAtOnce.size() < static_cast<std::size_t>(host::kEndedAtOnceFiles)) {
    RemovedAtOnce.push_back(wide);
  } else if (!remove) {
    for (std::size_t i = 0; i < RemovedAtOnce.size(); ++i)
      if (RemovedAtOnce[i] == wide) {
        // Only the first match goes: a name added twice has to be taken off twice.
        RemovedAtOnce.erase(RemovedAtOnce.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  LeaveCriticalSection(RemovedLock());
}

bool IsReadOnly(std::string_view name) {
  DWORD attributes = GetFileAttributesW(HostName(name).c_str());
  // The first test matters for a missing file: INVALID_FILE_ATTRIBUTES has every bit set and would
  // read as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::size_t CurrentFolder(char* into, std::size_t capacity) {
  std::wstring wide(32768, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
  // When the buffer is too small the result is the size needed, which is no length to use.
  if (n == 0 || n >= wide.size()) return 0;
  wide.resize(n);
  std::string utf8 = Utf8(wide.c_str());
  // The terminator needs a place too: a path of 10 bytes fits a capacity of 11, not of 10. A path
  // that does not fit gives 0, never a cut one.
  if (utf8.size() >= capacity) return 0;
  std::memcpy(into, utf8.data(), utf8.size());
  into[utf8.size()] = '\0';
  return utf8.size();
}

std::size_t RealPath(std::string_view name, char* into, std::size_t capacity) {
  // Opening follows links, so the name asked of the handle below is that of the final target. A
  // name that does not exist gives 0.
  HANDLE h = CreateFileW(HostName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::wstring wide(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= wide.size()) return 0;
  wide.resize(n);
  // "\\?\C:\a\b" becomes "C:\a\b", and the loop below turns it into "C:/a/b".
  if (wide.rfind(L"\\\\?\\", 0) == 0) wide.erase(0, 4);  // the long-path prefix
  std::string utf8 = Utf8(wide.c_str());
  for (char& c : utf8)
    if (c == '\\') c = '/';
  if (utf8.size() >= capacity) return 0;
  std::memcpy(into, utf8.data(), utf8.size() + 1);
  return utf8.size();
}

// The handle belongs to the process and not to the caller, which is why
// HostFileBuffer::UseStandardOutput starts writing without owning it.
FileHandle StandardOutputFile() { return reinterpret_cast<FileHandle>(GetStdHandle(STD_OUTPUT_HANDLE)); }

FileHandle StandardInputFile() { return reinterpret_cast<FileHandle>(GetStdHandle(STD_INPUT_HANDLE)); }

void TakeNamesExactly(bool) {}  // Windows finds every name whatever its case

bool SetNameFolder(std::string_view folder) {
  NameFolder.assign(folder);
  if (!NameFolder.empty() && NameFolder.back() != '/' && NameFolder.back() != '\\') NameFolder += '\\';
  return true;  // the wide calls take paths of any length the system has
}

int KindOf(std::string_view name, EntryKind& kind) {
  DWORD attributes = GetFileAttributesW(HostName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
  return io::kOk;
}

std::size_t LongestPath() { return 32767; }  // the wide calls' limit

// A folder holds no FIFO here, and a device name (CON, NUL) is the
// system's, not a file's of the folder: nothing is refused.
void RefuseWaitingFiles(bool) {}
std::string_view WaitingFileRefused() { return {}; }

// The wide calls take UTF-8 alone: another encoding's bytes (a name
// through a pipe in the console's code page) would name another file.
bool TakesName(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = Utf8SequenceLength(name.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsAbsolutePath(std::string_view path) { return Absolute(path); }

std::string_view PathSeparators() { return "/\\"; }

// A log that does not end in a newline had its last line cut short: the
// mark ends it before anything else is appended.
int EndCutLine(const std::wstring& wide, HANDLE append, std::string_view cut_mark) {
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return io::kOk;  // a log the user may only write
  LARGE_INTEGER size{}, last{};
  char c = '\n';
  DWORD got = 0;
  bool read = GetFileSizeEx(h, &size) != 0;
  if (read && size.QuadPart > 0) {
    last.QuadPart = size.QuadPart - 1;
    read = SetFilePointerEx(h, last, nullptr, FILE_BEGIN) != 0 && ReadFile(h, &c, 1, &got, nullptr) != 0 && got == 1;
  }
  int code = read ? io::kOk : LastCode();
  CloseHandle(h);
  if (code == io::kOk && c != '\n' && !WriteHandle(append, cut_mark)) code = LastCode();
  return code;
}

int OpenLog(std::string_view name, std::string_view header, bool fresh, std::string_view cut_mark,
            FileHandle& handle) {
  const std::wstring wide = HostName(name);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_APPEND_DATA alone: every write goes to the end, whoever else appends.
  if (fresh) {
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastCode();
    bool written = WriteHandle(h, header);
    int code = written ? io::kOk : LastCode();
    CloseHandle(h);
    if (!written) return code == io::kOk ? io::kWriteIncomplete : code;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (int code = fresh ? io::kOk : EndCutLine(wide, h, cut_mark)) {
        CloseHandle(h);
        return code;
      }
      handle = reinterpret_cast<FileHandle>(h);
      return io::kOk;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt > 0) return LastCode();
    // Made whole beside its name and moved to it without replacing, so
    // that of several processes starting together one header lands.
    std::wstring temporary = wide + L".new" + std::to_wstring(GetCurrentProcessId());
    HANDLE t = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t == INVALID_HANDLE_VALUE) return LastCode();
    bool written = WriteHandle(t, header);
    CloseHandle(t);
    if (!written || !MoveFileExW(temporary.c_str(), wide.c_str(), 0)) {
      DWORD error = GetLastError();
      DeleteFileW(temporary.c_str());
      if (written && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) continue;
      return written ? CodeForWindowsError(error) : io::kWriteIncomplete;
    }
  }
  return io::kGeneralFailure;
}

double WallClock() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  constexpr std::uint64_t kEpoch = 116444736000000000ULL;  // 1970 in 100 ns ticks since 1601
  // Subtracted as whole numbers first, so no precision is lost on the large 1601 count; 10,000,000
  // ticks past the epoch give 1.0 second.
  return static_cast<double>(ticks - kEpoch) / 1e7;
}

// Seconds from an unspecified start: only the difference of two calls means anything, and a change
// of the system's clock does not affect it.
double MonotonicClock() {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PauseWhenAloneOnConsole() {
  // Two places are enough: GetConsoleProcessList returns the full count even when the list does
  // not fit, and only "exactly one" matters.
  DWORD processes[2], mode = 0;
  bool error_is_console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  bool input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  AloneOnConsole = PauseBeforeClosing(error_is_console, input_is_console, GetConsoleProcessList(processes, 2));
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool TerminalOpen() {
  DWORD mode = 0;
  // Standard error decides whether there is a screen. The console is then opened by name, so it is
  // reached even with standard output sent to a file.
  if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) return false;
  ConsoleOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  ConsoleIn = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
  if (ConsoleOut == INVALID_HANDLE_VALUE || ConsoleIn == INVALID_HANDLE_VALUE || !GetConsoleMode(ConsoleOut, &ConsoleOutMode) ||
      !GetConsoleMode(ConsoleIn, &ConsoleInMode)) {
    if (ConsoleOut != INVALID_HANDLE_VALUE) CloseHandle(ConsoleOut);
    if (ConsoleIn != INVALID_HANDLE_VALUE) CloseHandle(ConsoleIn);
    // Marks both as unused, which TerminalFlush, TerminalClose and DiscardInput test for.
    ConsoleOut = ConsoleIn = INVALID_HANDLE_VALUE;
    return false;
  }
  // Set once both modes are read and before either is changed, so a control event from here on
  // restores the right ones.
  ModesSaved = true;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // An unknown width is taken as 80, which turns the console's own wrap off.
  int columns = GetConsoleScreenBufferInfo(ConsoleOut, &info) ? info.dwSize.X : 80;
  SetConsoleMode(ConsoleOut, RunOutputMode(ConsoleOutMode, columns));
  SetConsoleMode(ConsoleIn, ConsoleInMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));  // no echo for the run
  DWORD processes[2], input_mode = 0;
  bool input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode) != 0;
  AloneOnConsole = PauseBeforeClosing(true, input_is_console, GetConsoleProcessList(processes, 2));
  return true;
}

void TerminalClear() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(ConsoleOut, &info)) return;
  // The window may lie far down in a long scroll-back buffer; TerminalMoveTo counts from this
  // corner, so it is right only after a clear has noted it.
  WindowLeft = info.srWindow.Left;
  WindowTop = info.srWindow.Top;
  // Both edges are inclusive: 0 to 79 is 80 columns. Only the visible rows are blanked, and what
  // has scrolled away stays.
  auto width = static_cast<DWORD>(info.srWindow.Right - info.srWindow.Left + 1);
  for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(ConsoleOut, L' ', width, COORD{WindowLeft, row}, &done);
    FillConsoleOutputAttribute(ConsoleOut, info.wAttributes, width, COORD{WindowLeft, row}, &done);
  }
  SetConsoleCursorPosition(ConsoleOut, COORD{WindowLeft, WindowTop});
}

void TerminalMoveTo(int column, int row) {
  // Queued text belongs at the old cursor position and has to be out before the cursor moves.
  TerminalFlush();
  // Columns and rows count from 1: with the window's top at 100, row 1 is buffer row 100 and row 5
  // is 104.
  SetConsoleCursorPosition(ConsoleOut,
                           COORD{static_cast<SHORT>(WindowLeft + column - 1), static_cast<SHORT>(WindowTop + row - 1)});
}

void TerminalText(std::string_view text) { Emit(Wide(text)); }
void TerminalBell() { Emit(L"\a"); }
void TerminalLineEnd() { Emit(L"\r\n"); }

void TerminalFlush() {
  // Without a console the text is dropped, so that the queue does not grow through the run.
  if (ConsoleOut == INVALID_HANDLE_VALUE || PendingText.empty()) return PendingText.clear();
  DWORD written = 0;
  // Takes UTF-16 directly, so the console's code page plays no part.
  WriteConsoleW(ConsoleOut, PendingText.data(), static_cast<DWORD>(PendingText.size()), &written, nullptr);
  PendingText.clear();
}

void TerminalClose() {
  // The order matters: the text goes out under the run's modes, and the modes need the handles
  // that are closed last. A second call finds nothing left to do.
  TerminalFlush();
  RestoreConsoleModes();
  if (ConsoleOut != INVALID_HANDLE_VALUE) CloseHandle(ConsoleOut);
  if (ConsoleIn != INVALID_HANDLE_VALUE) CloseHandle(ConsoleIn);
  ConsoleOut = ConsoleIn = INVALID_HANDLE_VALUE;
}

// One key from a console input: raw, so that Ctrl-C arrives as the
// character 3, without echo and without Enter.
char ReadConsoleKey(HANDLE in) {
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  // What a break or a failed wait returns, since the loop then ends without a key.
  char key = kExtendedKey;
  // Waits in slices: a console that turns Ctrl-C into a control event
  // (Wine's, on a terminal) leaves the wait to the break flag.
  while (!BreakFlag) {
    DWORD waited = WaitForSingleObject(in, kKeyWaitSliceMs);
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) break;
    INPUT_RECORD record{};
    DWORD n = 0;
    // Takes the record out whatever its kind; one left in place would keep the handle signalled
    // and the loop spinning.
    if (!ReadConsoleInputW(in, &record, 1, &n) || n == 0) break;
    // Key releases and mouse, focus or size events are no key. The release of Enter from the
    // command that started the program is one of them.
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    if (IsModifier(record.Event.KeyEvent.wVirtualKeyCode)) continue;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    // Ctrl-C is both recorded as a break and returned as the key 3.
    if (c == 3) InterlockedExchange(&BreakFlag, 1);
    // A key with no character reads as 0; one beyond ASCII is no Y.
    key = c == 0 ? kExtendedKey : c < 0x80 ? static_cast<char>(c) : '?';
    break;
  }
  // Each way out of the loop comes here, so the console never stays in raw mode.
  SetConsoleMode(in, mode);
  return key;
}

// As on POSIX: a key from the console when standard input is the
// console, else the first byte of standard input (its end is no Y),
// wherever the screen goes.
char ReadKey() {
  // A break already pending answers at once and stays pending for TakeBreak.
  if (BreakFlag) return kExtendedKey;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so it serves as the test for one; a file or a pipe
  // goes on to the plain read.
  if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) return ReadConsoleKey(in);
  char c = 0;
  DWORD n = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !ReadFile(in, &c, 1, &n, nullptr) || n == 0) return kExtendedKey;
  if (c == 3) InterlockedExchange(&BreakFlag, 1);
  return c;
}

// Reads and clears in one step, so a break set by the handler's thread meanwhile is neither lost
// nor taken twice.
bool TakeBreak() { return InterlockedExchange(&BreakFlag, 0) != 0; }

void DiscardInput() {
  if (ConsoleIn != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(ConsoleIn);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Only a console is emptied: answers piped into standard input have to stay for ReadKey.
  if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) FlushConsoleInputBuffer(in);
}

// ================================================================ process

void ProcessStart() {
  // Disk conditions fail the operation; no abort, retry or fail box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

std::string_view FirstArgument(int, char**) {
  // The command line as typed, not as the ANSI code page would give it.
  static std::string argument;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // Entry 0 is the program itself. The text is kept in a static string, so the returned view stays
  // valid after the list is freed.
  if (arguments != nullptr && count > 1) argument = Utf8(arguments[1]);
  if (arguments != nullptr) LocalFree(arguments);
  return argument;
}

// Every argument, as typed.
const std::vector<std::string>& Arguments() {
  // Built on the first call and kept, so the views that Argument returns stay valid for the whole
  // process.
  static std::vector<std::string> all = [] {
    std::vector<std::string> taken;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments != nullptr && i < count; ++i) taken.push_back(Utf8(arguments[i]));
    if (arguments != nullptr) LocalFree(arguments);
    return taken;
  }();
  return all;
}

// The program's name is not counted: "prog a b" gives 2, and index 0 is "a".
int ArgumentCount(int, char**) { return static_cast<int>(Arguments().size()); }
std::string_view Argument(int, char**, int index) {
  // An index out of range gives an empty view, the same as an argument that is empty.
  return index >= 0 && index < ArgumentCount(0, nullptr) ? std::string_view(Arguments()[static_cast<std::size_t>(index)])
                                                         : std::string_view();
}

std::string_view EditionName() { return "Windows edition, one file per run"; }

bool IsHelpOption(std::string_view argument) { return argument == "--help" || argument == "/?" || argument == "-?"; }

UsageWords PlatformUsageWords() {
  return {.screen = "the console", .drawn_on = "in",
          .more_before = "More in README.txt beside the program; this page again: ", .more_after = " /?"};
}

bool WriteStandardOutput(std::string_view text) {
  return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), WithCrLf(text));
}
void WriteStandardError(std::string_view text) { WriteHandle(GetStdHandle(STD_ERROR_HANDLE), WithCrLf(text)); }

void HoldTermination() { InterlockedExchange(&HoldingTermination, 1); }

int TerminationRequested() { return static_cast<int>(HeldEvent); }

// The signal number plays no part: a held close ends with the same status as one that ends the
// process at once.
void EndByTermination(int) { ExitProcess(kControlExit); }

// A window of the program's own closes when it ends: the last screen
// stays until a key is pressed.
void PauseIfAlone() {
  if (!AloneOnConsole) return;
  // Opened anew, since TerminalClose may have closed the run's own handles by now, or the terminal
  // was never opened.
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE) {
    constexpr std::wstring_view kPrompt = L"\r\nPress a key to close this window.";
    DWORD written = 0;
    WriteConsoleW(out, kPrompt.data(), static_cast<DWORD>(kPrompt.size()), &written, nullptr);
    // Keys typed during the run would otherwise close the window before anyone has read it.
    FlushConsoleInputBuffer(in);
    // A break left from the run would end the wait in ReadConsoleKey before it began.
    BreakFlag = 0;
    ReadConsoleKey(in);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
}

void ProcessExit(int status) {
  // Tested before the pause: the console is closing and the handler's thread is waiting, so no key
  // should be asked for.
  if (HeldEvent) EndByTermination(static_cast<int>(HeldEvent));
  PauseIfAlone();
  // Only the low 8 bits are passed on: 257 ends as 1, and 256 as 0.
  ExitProcess(static_cast<UINT>(status & 0xFF));
}

// Holds one hook: a later call replaces it and null takes it away. It runs on the control
// handler's thread while the run may still be going.
void OnEndAtOnce(EndAtOnceHook hook) { EndAtOnce = hook; }

}  // namespace host
}  // namespace platform
