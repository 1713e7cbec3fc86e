#include "shell/batch_run.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "formats/joblog.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/streams.h"
#include "shell/failure.h"
#include "shell/outcomes.h"
#include "shell/record_file.h"
#include "shell/text_file.h"
#include "shell/translation_run.h"

namespace shell {
namespace {

namespace host = platform::host;
namespace joblog = formats::joblog;

constexpr int kSomeFailed = 1, kBatchFailure = 2, kAfterBreak = 255;
constexpr int kUserBreak = 255;
// A list entry longer than this is no path: it is passed over.
constexpr std::size_t kMaxEntry = 64 * 1024;

// How a file's run ended: the hook throws it back to the batch's loop.
struct FileEnded {
  int status = 0;
  int signal_number = 0;
};

[[noreturn]] void ThrowFileEnded(int status, int signal_number) { throw FileEnded{status, signal_number}; }

struct Options {
  bool null_separated = false;
  std::string list;    // empty: standard input
  std::string log;     // empty: no joblog
  bool append = false;
  bool resume = false;
  bool resume_failed = false;  // and converts again, replacing, the files whose latest line failed
  bool replace = false;
  int first_path = 0;  // the first argument that is a path of the list; 0: none
};

const TranslatorProfile* Profile = nullptr;

std::string Reason(int code) {
  return std::string(OutcomeMessage(static_cast<std::int16_t>(code), Profile->OwnOutcomes));
}

void Say(const std::string& text) { host::WriteStandardError(std::string(Profile->ProgramName) + ": " + text + "\n"); }

[[noreturn]] void Fail(const std::string& text) {
  Say(text);
  host::ProcessExit(kBatchFailure);
}

// Ends the batch for a termination signal or a break that came while no
// file was being converted, or while the list was waited for.
void StopIfAsked() {
  if (int signal_number = host::TerminationRequested()) host::EndByTermination(signal_number);
  if (platform::ConsoleTakeBreak()) host::ProcessExit(kAfterBreak);
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  const int count = host::ArgumentCount(argc, argv);
  for (int i = 1; i < count; ++i) {
    std::string_view a = host::Argument(argc, argv, i);
    if (a == "--" || a.empty() || a[0] != '-') {
      // The paths themselves, as xargs gives them.
      options.first_path = a == "--" ? i + 1 : i;
      if (options.first_path >= count) options.first_path = 0;
      break;
    }
    if (a == "-0" || a == "--null") {
      options.null_separated = true;
    } else if (a == "--resume") {
      options.resume = true;
    } else if (a == "--resume-failed") {
      options.resume = options.resume_failed = true;
    } else if (a == "--replace") {
      options.replace = true;
    } else if ((a == "--list" || a == "--joblog") && i + 1 < count) {
      std::string value(host::Argument(argc, argv, ++i));
      if (value.empty()) Fail(std::string(a) + " needs a file name");
      if (a == "--list") {
        options.list = value;
      } else {
        options.append = value[0] == '+';
        options.log = options.append ? value.substr(1) : value;
        if (options.log.empty()) Fail("--joblog + needs a file name");
      }
    } else {
      Fail("unknown option or missing value: " + std::string(a) + " (see " + std::string(Profile->ProgramName) +
           " --help)");
    }
  }
  if (options.resume && options.log.empty())
    Fail(std::string(options.resume_failed ? "--resume-failed" : "--resume") + " needs --joblog");
  if (options.first_path != 0 && !options.list.empty()) Fail("paths and --list cannot go together");
  return options;
}

// The list of paths: the arguments, or a file read a buffer at a time.
class ListReader {
 public:
  ListReader(platform::FileHandle handle, char separator) : handle_(handle), separator_(separator) {}
  ListReader(int argc, char** argv, int first) : argc_(argc), argv_(argv), next_argument_(first) {}

  // The next entry; false at the end of the list. `too_long`: the entry
  // ran past kMaxEntry bytes and was cut there.
  bool Next(std::string& entry, bool& too_long) {
    entry.clear();
    too_long = false;
    if (argv_ != nullptr) {
      if (next_argument_ >= host::ArgumentCount(argc_, argv_)) return false;
      entry = host::Argument(argc_, argv_, next_argument_++);
      return true;
    }
    bool any = false;
    for (;;) {
      if (next_ == end_) {
        if (ended_) return any;
        std::size_t got = 0;
        int code = host::Read(handle_, buffer_.data(), buffer_.size(), got);
        if (code == host::kInterrupted) {
          StopIfAsked();
          continue;
        }
        if (code != 0) Fail("the list cannot be read: " + Reason(code));
        next_ = 0;
        end_ = got;
        if (got == 0) {
          ended_ = true;
          return any;
        }
      }
      any = true;
      const std::uint8_t* from = buffer_.data() + next_;
      const std::uint8_t* stop = from;
      while (stop != buffer_.data() + end_ && *stop != static_cast<std::uint8_t>(separator_)) ++stop;
      std::size_t taken = static_cast<std::size_t>(stop - from);
      std::size_t room = kMaxEntry - entry.size();
      entry.append(reinterpret_cast<const char*>(from), taken < room ? taken : room);
      if (taken > room) too_long = true;
      next_ += taken;
      if (next_ < end_) {
        ++next_;  // the separator
        return true;
      }
    }
  }

 private:
  platform::FileHandle handle_ = -1;
  char separator_ = '\n';
  int argc_ = 0;
  char** argv_ = nullptr;
  int next_argument_ = 0;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t next_ = 0, end_ = 0;
  bool ended_ = false;
};

// What the joblog says of a file already: converted with status 0,
// converted with another status, or stopped by a signal or a break after
// its output was made.
enum class Logged { Done, Failed, Unfinished };

std::string Key(std::string_view folder, std::string_view name) {
  std::string key(folder);
  key += '\0';
  key.append(name);
  return key;
}

// The files of the joblog, each by its latest line; `last_seq`, the
// largest Seq seen.
std::map<std::string, Logged> ReadLogged(const std::string& log, long long& last_seq) {
  std::map<std::string, Logged> logged;
  platform::InputFileStream in;
  if (int code = in.OpenRegular(log)) {
    if (code == platform::io::kFileNotFound) return logged;  // nothing done yet
    Fail("the joblog " + log + " cannot be read: " + Reason(code));
  }
  std::string text;
  bool cut = false;
  for (long long number = 1; joblog::ReadBoundedLine(in, text, cut); ++number) {
    if (number == 1 && text.rfind("Seq\t", 0) == 0) continue;
    joblog::JoblogLine line;
    std::string wrong;
    joblog::JobCommand job;
    if (cut || !joblog::ParseJoblogLine(text, line, wrong) ||
        !joblog::ParseJobCommand(line.command, {Profile->ProgramName}, job))
      continue;
    long long seq = std::strtoll(text.c_str(), nullptr, 10);
    if (seq > last_seq) last_seq = seq;
    const bool stopped = line.signal != 0 || line.exit_value == kUserBreak;
    logged[Key(job.folder, job.name)] = stopped ? Logged::Unfinished : line.exit_value != 0 ? Logged::Failed : Logged::Done;
  }
  if (in.failure() != 0) Fail("the joblog " + log + " cannot be read: " + Reason(in.failure()));
  return logged;
}

std::string CurrentFolder() {
  std::array<char, 32768> folder{};
  std::size_t length = host::CurrentFolder(folder.data(), folder.size());
  return std::string(folder.data(), length);
}

}  // namespace

void RunBatch(const TranslatorProfile& profile, int argc, char** argv) {
  Profile = &profile;
  const Options options = ReadOptions(argc, argv);
  // Held from the start: a signal between files, or while one is
  // converted, stops the batch where a file is settled.
  host::HoldTermination();

  platform::FileHandle list = host::StandardInputFile();
  if (!options.list.empty() && options.list != "-") {
    std::int64_t size = 0;
    if (int code = host::OpenExisting(options.list, list, size))
      Fail("the list " + options.list + " cannot be read: " + Reason(code));
  }

  long long seq = 0;
  std::map<std::string, Logged> logged;
  if (options.resume) logged = ReadLogged(options.log, seq);
  platform::FileHandle log = -1;
  if (!options.log.empty())
    if (int code = host::OpenLog(options.log, joblog::kHeader, !options.append && !options.resume, log))
      Fail("the joblog " + options.log + " cannot be written: " + Reason(code));

  const std::string here = CurrentFolder();
  const std::string_view separators = host::PathSeparators();
  const char separator = separators.back();
  ListReader reader = options.first_path != 0 ? ListReader(argc, argv, options.first_path)
                                              : ListReader(list, options.null_separated ? '\0' : '\n');
  std::string entry, command;
  bool too_long = false;
  long long failed = 0;
  while (reader.Next(entry, too_long)) {
    StopIfAsked();
    if (!options.null_separated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.empty()) continue;
    if (too_long) {
      Say("a path of the list is longer than " + std::to_string(kMaxEntry) + " bytes: passed over");
      ++failed;
      continue;
    }
    // As `cd {//} && PROGRAM {/.}`: the folder, and the last part without
    // its extension.
    const std::size_t cut = entry.find_last_of(separators);
    std::string folder = cut == std::string::npos ? std::string() : entry.substr(0, cut == 0 ? 1 : cut);
    std::string name = cut == std::string::npos ? entry : entry.substr(cut + 1);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    std::string where = folder;
    if (!host::IsAbsolutePath(folder) && !here.empty())
      where = folder.empty() ? here : here + (here.back() == separator ? "" : std::string(1, separator)) + folder;
    else if (where.empty())
      where = ".";

    bool replace = options.replace;
    if (options.resume) {
      auto found = logged.find(Key(where, name));
      if (found != logged.end()) {
        if (found->second == Logged::Done || (found->second == Logged::Failed && !options.resume_failed)) continue;
        replace = true;  // its output is the failed or stopped run's own
      }
    }
    command = "cd " + joblog::ShellQuoted(where) + " && " + (replace ? "printf y | " : "") +
              std::string(profile.ProgramName) + " " + joblog::ShellQuoted(name) +
              (replace ? " 2>/dev/null" : " </dev/null 2>/dev/null");

    ResetProcessState(profile);
    host::SetNameFolder(where);
    OnRunEnd(ThrowFileEnded);
    const double start = host::WallClock(), started = host::MonotonicClock();
    FileEnded ended;
    try {
      TranslateFile(profile, name, true, replace ? 'Y' : platform::kExtendedKey);
    } catch (const FileEnded& e) {
      ended = e;
    }
    const double runtime = host::MonotonicClock() - started;
    const bool made_output = platform::IsOpenForWriting(OutputFile);
    AbandonRecordFiles();
    AbandonTextFile();
    host::SetNameFolder({});
    OnRunEnd(nullptr);

    const bool stopped = ended.signal_number != 0 || ended.status == kUserBreak;
    // A file stopped before its output was made has not been begun: no
    // line, so that a resumed batch converts it as new.
    if (!(stopped && !made_output) && log != -1) {
      const std::string line = joblog::FormatJoblogLine(++seq, start, runtime, ended.status, ended.signal_number, command);
      std::size_t stored = 0;
      if (int code = host::Write(log, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), stored))
        Fail("the joblog " + options.log + " cannot be written: " + Reason(code));
    }
    if (ended.status != 0 || ended.signal_number != 0) ++failed;
    if (ended.signal_number != 0) host::EndByTermination(ended.signal_number);
    if (ended.status == kUserBreak) host::ProcessExit(kAfterBreak);
  }
  StopIfAsked();
  if (log != -1)
    if (int code = host::Close(log)) Fail("the joblog " + options.log + " cannot be written: " + Reason(code));
  host::ProcessExit(failed > 0 ? kSomeFailed : 0);
}

}  // namespace shell
