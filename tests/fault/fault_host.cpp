/*
 * Runs a whole translation inside the test process against an in-memory disk, screen and keyboard.
 * Run arms the faults, resets the state of both translators and calls the real main program, whose
 * calls into platform::host land in the functions of the second half. These work on the shared map
 * Files and the table OpenFiles, and they count reads, writes, break checks and termination
 * checks, so that a fault strikes at a chosen call. The end of the process is an exception that
 * Run catches and turns into an Ended. Arm has to come before any run, because the counts start
 * there.
 */
#include "tests/fault/fault_host.h"

#include <algorithm>
#include <csignal>
#include <sstream>

#include "platform/host.h"
#include "platform/streams.h"
#include "plot/gem_writer.h"
#include "plot/plot_reader.h"
#include "raster/print_reader.h"
#include "shell/failure.h"
#include "shell/stop_rule.h"

namespace fault_host {

// The disk: full name to content. Arm leaves it alone, so a test can lay out the input before a
// run and look at the output after it.
std::map<std::string, Bytes> Files;

namespace {

// Thrown where a real process would end, so that the test process lives on. It unwinds from
// wherever the run stopped up to the catch in Run.
struct ProcessEnded {
  int status;
  int signal_number;
};

// One open handle. It holds the file's name and not its bytes, so each read or write looks the
// content up in Files again and sees a change made since the open.
struct OpenFile {
  std::string name;
  std::size_t position = 0;
  bool writing = false;
};

Faults ActiveFaults;
std::vector<OpenFile> OpenFiles;
// Calls made since Arm. Each is raised before it is compared, so the first call is number 1 and a
// fault number of 0 matches no call.
int WriteCalls = 0, ReadCalls = 0, BreakChecks = 0, StepChecks = 0;
std::size_t KeysRead = 0;
std::string ScreenText, StandardOutputText;

// The pointer goes into the vector, so it must not be kept across an Add, which may move the
// entries. A negative handle becomes a huge index and gives nullptr.
OpenFile* Find(platform::FileHandle handle) {
  auto i = static_cast<std::size_t>(handle);
  return i < OpenFiles.size() ? &OpenFiles[i] : nullptr;
}

// A handle is the entry's index. Entries stay until Arm clears the table, so no handle is given
// twice within a run.
platform::FileHandle Add(const std::string& name, bool writing) {
  OpenFiles.push_back({name, 0, writing});
  return static_cast<platform::FileHandle>(OpenFiles.size() - 1);
}

// What a fresh process starts with: each Part's state as the Part resets it.
void ResetProcessState() {
  // Both programs are reset whichever is to run, since their state is global to the one test
  // process and an earlier run may have left either of them changed.
  shell::ResetProcessState(plot::QuillanProfile);
  shell::ResetProcessState(raster::MervaneProfile);
}

}  // namespace

void Arm(const Faults& faults) {
  platform::ResetStopSignal();
  ActiveFaults = faults;
  OpenFiles.clear();
  WriteCalls = ReadCalls = BreakChecks = StepChecks = 0;
  KeysRead = 0;
  ScreenText.clear();
  StandardOutputText.clear();
}

const std::string& StandardError() { return ScreenText; }

Ended Run(const shell::TranslatorProfile& profile, const std::string& argument, const Faults& faults) {
  Arm(faults);
  ResetProcessState();
  std::string program = "program";
  std::string arg = argument;
  // Copies are made above because argv needs writable characters; the closing nullptr is not part
  // of the count of 2.
  char* argv[] = {program.data(), arg.data(), nullptr};
  Ended ended;
  // RunTranslation never returns, so the results can be taken only from the exception that
  // ProcessExit or EndByTermination throws.
  try {
    shell::RunTranslation(profile, 2, argv);
  } catch (const ProcessEnded& e) {
    ended.status = e.status;
    ended.signal_number = e.signal_number;
  }
  ended.screen = ScreenText;
  ended.standard_output = StandardOutputText;
  return ended;
}

// Rows count from 1, as on the console: row 6 reads six lines and returns the last. A screen with
// fewer lines gives an empty string.
std::string Row(const Ended& ended, int row) {
  std::istringstream in(ended.screen);
  std::string line;
  for (int r = 1; r <= row; ++r)
    if (!std::getline(in, line)) return {};
  return line;
}

}  // namespace fault_host

// ---------------------------------------------------------------- the seam

namespace platform {

using fault_host::Files;
using fault_host::ActiveFaults;
using fault_host::OpenFiles;

namespace host {

namespace {
// The batch's folder for relative names (SetNameFolder), as a prefix of the keys.
std::string NameFolder;
// With the folder "a", kept as "a/", the name "X" becomes "a/X"; a name from the root, or an empty
// one, stays as it is.
std::string Key(std::string_view name) {
  return NameFolder.empty() || name.empty() || name[0] == '/' ? std::string(name) : NameFolder + std::string(name);
}
double Clock = 0;
}  // namespace

Lookup LookUp(std::string_view name) { return Files.count(Key(name)) ? Lookup::Found : Lookup::Missing; }

int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size) {
  std::string key = Key(name);
  // Asked before the lookup, so a refused name gives the chosen code whether or not the file
  // exists.
  if (key == ActiveFaults.refused_open) return ActiveFaults.refused_code;
  auto it = Files.find(key);
  if (it == Files.end()) return io::kFileNotFound;
  handle = fault_host::Add(key, false);
  size = static_cast<std::int64_t>(it->second.size());
  return io::kOk;
}

int Create(std::string_view name, FileHandle& handle) {
  std::string key = Key(name);
  // The refusal comes before the content is cleared, so a refused create leaves an existing file's
  // bytes in place.
  if (key == ActiveFaults.refused_open) return ActiveFaults.refused_code;
  Files[key].clear();
  handle = fault_host::Add(key, true);
  return io::kOk;
}

int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  got = 0;
  if (++fault_host::ReadCalls == ActiveFaults.failing_read) return ActiveFaults.io_code;
  fault_host::OpenFile* file = fault_host::Find(handle);
  // The content is swapped after the open has reported its size, as when another process changes
  // the file during the run. The handle's position is kept.
  if (fault_host::ReadCalls == ActiveFaults.resize_before_read) Files[file->name] = ActiveFaults.resized;
  const auto& data = Files[file->name];
  // A read at the end succeeds with nothing got. With 10 bytes, position 8 and 4 asked for, got is
  // 2.
  if (file->position < data.size()) got = std::min(size, data.size() - file->position);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(file->position), got, bytes);
  file->position += got;
  return io::kOk;
}

int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored) {
  stored = 0;
  if (++fault_host::WriteCalls == ActiveFaults.failing_write) return ActiveFaults.io_code;
  fault_host::OpenFile* file = fault_host::Find(handle);
  auto& data = Files[file->name];
  std::size_t fits = size;
  // The room is an offset limit for each file, and a negative one means no limit. With room 100,
  // position 90 and 20 bytes, 10 are stored and room_code is returned. The comparison comes first
  // because the unsigned subtraction would wrap once the position is past the room.
  if (ActiveFaults.room >= 0) {
    auto room = static_cast<std::size_t>(ActiveFaults.room);
    fits = file->position >= room ? 0 : std::min(size, room - file->position);
  }
  if (data.size() < file->position + fits) data.resize(file->position + fits);
  std::copy_n(bytes, fits, data.begin() + static_cast<std::ptrdiff_t>(file->position));
  file->position += fits;
  stored = fits;
  return fits == size ? io::kOk : ActiveFaults.room_code;
}

// Every read is made in place, when it is asked for.
bool StartRead(FileHandle, std::uint8_t*, std::size_t) { return false; }

// StartRead neither counts nor moves anything, so a read is counted once, here, and a fault's read
// number means the same with or without reading ahead.
int FinishRead(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  return Read(handle, bytes, size, got);
}

int Size(FileHandle handle, std::int64_t& size) {
  // The size now, not the one at the open, so a resize made by Read shows here.
  size = static_cast<std::int64_t>(Files[fault_host::Find(handle)->name].size());
  return io::kOk;
}

// The double's files have no times: their listing gives 0.
int Modified(FileHandle, std::int64_t& modified) {
  modified = 0;
  return io::kOk;
}

int Seek(FileHandle handle, std::int64_t offset) {
  fault_host::Find(handle)->position = static_cast<std::size_t>(offset);
  return io::kOk;
}

// The entry stays in OpenFiles, which keeps later handles from reusing its number.
int Close(FileHandle) { return io::kOk; }

// Folders are the names' prefixes: a name "a/b" lies in the folder "a".
int ListFolder(std::string_view name, FolderEntryCall each, void* context, bool) {
  std::string prefix = name.empty() || name == "." ? std::string() : std::string(name) + "/";
  std::string last;
  // The root exists even on an empty disk; another folder exists only through a name that begins
  // with it.
  bool any = prefix.empty();
  for (const auto& [file, bytes] : Files) {
    if (file.compare(0, prefix.size(), prefix) != 0) continue;
    any = true;
    std::string rest = file.substr(prefix.size());
    std::size_t slash = rest.find('/');
    std::string entry = rest.substr(0, slash);
    // The map is sorted, so names within one folder follow each other and comparing with the last
    // entry is enough: "b/x" and "b/y" report the folder "b" once.
    if (entry == last) continue;
    last = entry;
    bool folder = slash != std::string::npos;
    each(context, entry, folder ? EntryKind::Folder : EntryKind::File,
         folder ? 0 : static_cast<std::int64_t>(bytes.size()), 0, false);
  }
  return any ? io::kOk : io::kPathNotFound;
}
int MakeFolder(std::string_view) { return io::kOk; }
int OpenRegular(std::string_view name, FileHandle& handle, std::int64_t& size) {
  return OpenExisting(name, handle, size);
}
int CreateNew(std::string_view name, FileHandle& handle) {
  if (Files.count(std::string(name))) return io::kAccessDenied;
  return Create(name, handle);
}
int Rename(std::string_view from, std::string_view to) {
  auto it = Files.find(std::string(from));
  if (it == Files.end()) return io::kFileNotFound;
  if (std::string(to) == ActiveFaults.refused_open) return ActiveFaults.refused_code;
  // The bytes are taken out before the erase, which ends the iterator's use. An existing target is
  // replaced.
  fault_host::Bytes bytes = std::move(it->second);
  Files.erase(it);
  Files[std::string(to)] = std::move(bytes);
  return io::kOk;
}
// A lock is no file of the double's disk: only the one named `locked` is
// held by another process, and a wait for it ends as a break would.
int LockFile(std::string_view name, bool wait, FileHandle& handle) {
  const std::string key(name);
  if (key == ActiveFaults.refused_open) return ActiveFaults.refused_code;
  if (key == ActiveFaults.locked) return wait ? kInterrupted : kLockTaken;
  handle = fault_host::Add(key, false);
  return io::kOk;
}
int Remove(std::string_view name) { return Files.erase(std::string(name)) ? io::kOk : io::kFileNotFound; }
// Each name is a file of its own in the double.
bool Identify(std::string_view name, FileIdentity& identity) {
  if (!Files.count(std::string(name))) return false;
  identity = {1, std::hash<std::string>{}(std::string(name))};
  return true;
}
bool IsReadOnly(std::string_view) { return false; }
void RemoveIfEndedAtOnce(std::string_view, bool) {}
// No links in the double: a name is its own path, from the root.
std::size_t RealPath(std::string_view name, char* into, std::size_t capacity) {
  std::string path = "/" + std::string(name);
  // The closing NUL needs a place too: "a/b" becomes "/a/b", returns 4 and needs a capacity of 5.
  // Too little room gives 0.
  if (path.size() >= capacity) return 0;
  std::copy(path.begin(), path.end(), into);
  into[path.size()] = '\0';
  return path.size();
}
std::size_t CurrentFolder(char* into, std::size_t capacity) {
  if (capacity < 2) return 0;
  into[0] = '/', into[1] = '\0';
  return 1;
}
// Bytes written through this handle go to Files under this name, apart from the text that
// WriteStandardOutput collects.
FileHandle StandardOutputFile() { return fault_host::Add("(standard output)", true); }
bool StandardErrorIsTerminal() { return false; }
FileHandle StandardInputFile() { return fault_host::Add("(standard input)", false); }
void TakeNamesExactly(bool) {}
bool SetNameFolder(std::string_view folder) {
  NameFolder = std::string(folder);
  if (!NameFolder.empty() && NameFolder.back() != '/') NameFolder += '/';
  return true;
}
int KindOf(std::string_view name, EntryKind& kind) {
  if (!Files.count(Key(name))) return io::kFileNotFound;
  kind = EntryKind::File;
  return io::kOk;
}
bool TakesName(std::string_view) { return true; }
std::size_t LongestPath() { return 4095; }
void RefuseWaitingFiles(bool) {}  // the double holds regular files alone
std::string_view WaitingFileRefused() { return {}; }
bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }
std::string_view PathSeparators() { return "/"; }
int OpenLog(std::string_view name, std::string_view header, bool fresh, std::string_view cut_mark,
            FileHandle& handle) {
  std::string key(name);
  if (key == ActiveFaults.refused_open) return ActiveFaults.refused_code;
  // A new or fresh log starts with the header. An existing one is kept, and the cut mark is added
  // only if its last line has no line feed.
  if (fresh || !Files.count(key)) Files[key] = fault_host::Bytes(header.begin(), header.end());
  else if (!Files[key].empty() && Files[key].back() != '\n') Files[key].insert(Files[key].end(), cut_mark.begin(), cut_mark.end());
  handle = fault_host::Add(key, true);
  // Moved to the end, so that writes append instead of overwriting the earlier lines.
  fault_host::Find(handle)->position = Files[key].size();
  return io::kOk;
}
// Both clocks advance the one counter by 0.001 at each reading, so times never stand still between
// readings and do not depend on the machine's speed.
double WallClock() { return 1.8e9 + (Clock += 0.001); }
double MonotonicClock() { return Clock += 0.001; }
void PauseWhenAloneOnConsole() {}

bool TerminalOpen() { return false; }
void TerminalClear() {}
void TerminalMoveTo(int, int) {}
void TerminalText(std::string_view) {}
void TerminalBell() {}
void TerminalLineEnd() {}
void TerminalFlush() {}
void TerminalClose() {}

char ReadKey() {
  // Once the armed keys are used up the call still answers at once, so a run cannot hang waiting
  // for a key.
  if (fault_host::KeysRead >= ActiveFaults.keys.size()) return kExtendedKey;
  return ActiveFaults.keys[fault_host::KeysRead++];
}

// True at one check alone, so a single break is delivered; the checks after it find none.
bool TakeBreak() { return ++fault_host::BreakChecks == ActiveFaults.break_at; }

void DiscardInput() {}

void ProcessStart() {}
std::string_view FirstArgument(int argc, char** argv) { return argc > 1 ? argv[1] : std::string_view(); }
int ArgumentCount(int argc, char**) { return argc > 1 ? argc - 1 : 0; }
std::string_view Argument(int argc, char** argv, int index) {
  return index >= 0 && index + 1 < argc ? argv[index + 1] : std::string_view();
}
std::string_view EditionName() { return "Test edition"; }
bool IsHelpOption(std::string_view argument) { return argument == "--help"; }
UsageWords PlatformUsageWords() {
  return {.screen = "the test's screen", .drawn_on = "on", .more_before = "More: ",
          .more_after = ""};
}
bool WriteStandardOutput(std::string_view text) {
  fault_host::StandardOutputText.append(text);
  return true;
}
void WriteStandardError(std::string_view text) { fault_host::ScreenText.append(text); }
void HoldTermination() {}

int TerminationRequested() {
  // Stays set once reached, as a held signal does: with terminate_at 3, the first two calls give 0
  // and each later one SIGTERM.
  return ActiveFaults.terminate_at > 0 && ++fault_host::StepChecks >= ActiveFaults.terminate_at ? SIGTERM : 0;
}

// The status -1 cannot come from ProcessExit, whose statuses are 0 to 255, so the two kinds of end
// stay distinct.
void EndByTermination(int signal_number) { throw fault_host::ProcessEnded{-1, signal_number}; }

// Keeps the low eight bits, as a POSIX parent sees them: 256 would read as 0.
void ProcessExit(int status) { throw fault_host::ProcessEnded{status & 0xFF, 0}; }

// Nothing ends the process at once here.
void OnEndAtOnce(EndAtOnceHook) {}

}  // namespace host
}  // namespace platform
