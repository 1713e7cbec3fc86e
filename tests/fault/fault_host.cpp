#include "tests/fault/fault_host.h"

#include <algorithm>
#include <csignal>
#include <sstream>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/process.h"
#include "plot/gem_writer.h"
#include "plot/plot_reader.h"
#include "raster/pcx_writer.h"
#include "raster/print_reader.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace fault_host {

std::map<std::string, Bytes> Files;

namespace {

struct ProcessEnded {
  int status;
  int signal_number;
};

struct OpenFile {
  std::string name;
  std::size_t position = 0;
  bool writing = false;
};

Faults g_faults;
std::vector<OpenFile> g_open;
int g_writes = 0, g_reads = 0, g_break_checks = 0, g_steps = 0;
std::size_t g_key = 0;
std::string g_screen, g_stdout;

OpenFile* Find(platform::FileHandle handle) {
  auto i = static_cast<std::size_t>(handle);
  return i < g_open.size() ? &g_open[i] : nullptr;
}

platform::FileHandle Add(const std::string& name, bool writing) {
  g_open.push_back({name, 0, writing});
  return static_cast<platform::FileHandle>(g_open.size() - 1);
}

// What a fresh process starts with.
void ResetProcessState() {
  shell::TerminationState = {};
  shell::PendingIoError = 0;
  shell::UntestedFrom = shell::kNoUntestedGroup;
  shell::InputFile.open = shell::OutputFile.open = false;
  plot::CurX = plot::CurY = plot::PrevX = plot::PrevY = 0;
  plot::MaxX = plot::MaxY = 0;
  raster::ImageWidth = raster::MaxRow = raster::BytesPerRow = 0;
  raster::RowBuffer.fill(0);
}

}  // namespace

Ended Run(const shell::TranslatorProfile& profile, const std::string& argument, const Faults& faults) {
  g_faults = faults;
  g_open.clear();
  g_writes = g_reads = g_break_checks = g_steps = 0;
  g_key = 0;
  g_screen.clear();
  g_stdout.clear();
  ResetProcessState();
  std::string program = "program";
  std::string arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  Ended ended;
  try {
    shell::RunTranslation(profile, 2, argv);
  } catch (const ProcessEnded& e) {
    ended.status = e.status;
    ended.signal_number = e.signal_number;
  }
  ended.screen = g_screen;
  ended.standard_output = g_stdout;
  return ended;
}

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
using fault_host::g_faults;
using fault_host::g_open;

namespace host {

Lookup LookUp(std::string_view name) { return Files.count(std::string(name)) ? Lookup::Found : Lookup::Missing; }

int OpenExisting(std::string_view name, FileHandle& handle, std::int64_t& size) {
  std::string key(name);
  if (key == g_faults.refused_open) return g_faults.refused_code;
  auto it = Files.find(key);
  if (it == Files.end()) return io::kFileNotFound;
  handle = fault_host::Add(key, false);
  size = static_cast<std::int64_t>(it->second.size());
  return io::kOk;
}

int Create(std::string_view name, FileHandle& handle) {
  std::string key(name);
  if (key == g_faults.refused_open) return g_faults.refused_code;
  Files[key].clear();
  handle = fault_host::Add(key, true);
  return io::kOk;
}

int Read(FileHandle handle, std::uint8_t* bytes, std::size_t size, std::size_t& got) {
  got = 0;
  if (++fault_host::g_reads == g_faults.failing_read) return g_faults.io_code;
  fault_host::OpenFile* file = fault_host::Find(handle);
  const auto& data = Files[file->name];
  if (file->position < data.size()) got = std::min(size, data.size() - file->position);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(file->position), got, bytes);
  file->position += got;
  return io::kOk;
}

int Write(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& stored) {
  stored = 0;
  if (++fault_host::g_writes == g_faults.failing_write) return g_faults.io_code;
  fault_host::OpenFile* file = fault_host::Find(handle);
  auto& data = Files[file->name];
  std::size_t fits = size;
  if (g_faults.room >= 0) {
    auto room = static_cast<std::size_t>(g_faults.room);
    fits = file->position >= room ? 0 : std::min(size, room - file->position);
  }
  if (data.size() < file->position + fits) data.resize(file->position + fits);
  std::copy_n(bytes, fits, data.begin() + static_cast<std::ptrdiff_t>(file->position));
  file->position += fits;
  stored = fits;
  return fits == size ? io::kOk : g_faults.room_code;
}

int Seek(FileHandle handle, std::int64_t offset) {
  fault_host::Find(handle)->position = static_cast<std::size_t>(offset);
  return io::kOk;
}

int Close(FileHandle) { return io::kOk; }

bool TerminalOpen() { return false; }
void TerminalClear() {}
void TerminalMoveTo(int, int) {}
void TerminalText(std::string_view) {}
void TerminalBell() {}
void TerminalLineEnd() {}
void TerminalFlush() {}
void TerminalClose() {}

char ReadKey() {
  if (fault_host::g_key >= g_faults.keys.size()) return kExtendedKey;
  return g_faults.keys[fault_host::g_key++];
}

bool TakeBreak() { return ++fault_host::g_break_checks == g_faults.break_at; }

void DiscardInput() {}

}  // namespace host

void ProcessStart() {}
std::string_view FirstArgument(int argc, char** argv) { return argc > 1 ? argv[1] : std::string_view(); }
std::string_view EditionName() { return "Test edition"; }
bool WriteStandardOutput(std::string_view text) {
  fault_host::g_stdout.append(text);
  return true;
}
void WriteStandardError(std::string_view text) { fault_host::g_screen.append(text); }
void HoldTermination() {}

int TerminationRequested() {
  return g_faults.terminate_at > 0 && ++fault_host::g_steps >= g_faults.terminate_at ? SIGTERM : 0;
}

void EndByTermination(int signal_number) { throw fault_host::ProcessEnded{-1, signal_number}; }

void ProcessExit(int status) { throw fault_host::ProcessEnded{status & 0xFF, 0}; }

}  // namespace platform
