#include "shell/batch_run.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/joblog.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "shell/failure.h"
#include "shell/outcomes.h"
#include "shell/record_file.h"
#include "shell/text_file.h"
#include "shell/translation_run.h"
#include "shell/translator_names.h"

namespace shell {
namespace {

namespace host = platform::host;
namespace paths = platform::paths;
namespace joblog = formats::joblog;
using joblog::Outcome;

// The batch's own statuses; after a break it ends as a file's run would.
constexpr int kSomeFailed = 1, kBatchFailure = 2, kAfterBreak = kUserBreak;
// The shell's status for a cd that fails.
constexpr int kCdFailed = 1;
// A list entry longer than this is no path: it is passed over.
constexpr std::size_t kMaxEntry = 64 * 1024;
// How many names of each kind the summary gives.
constexpr std::size_t kNamesShown = 3;
// The bytes of a path the summary shows.
constexpr std::size_t kShownPath = 120;
// How often a terminal's progress line is drawn again, in seconds.
constexpr double kProgressEvery = 0.2;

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
  bool failures = false;       // lists the joblog's failures instead of converting
  std::vector<int> paths;      // the arguments that are paths of the list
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

// Options may stand before and after the paths; -- ends them, so that
// what follows is a path whatever it begins with.
Options ReadOptions(int argc, char** argv) {
  Options options;
  const int count = host::ArgumentCount(argc, argv);
  bool options_end = false;
  for (int i = 1; i < count; ++i) {
    std::string_view a = host::Argument(argc, argv, i);
    if (options_end || a.size() < 2 || a[0] != '-') {
      options.paths.push_back(i);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "-0" || a == "--null") {
      options.null_separated = true;
    } else if (a == "--resume") {
      options.resume = true;
    } else if (a == "--resume-failed") {
      options.resume = options.resume_failed = true;
    } else if (a == "--replace") {
      options.replace = true;
    } else if (a == "--failures") {
      options.failures = true;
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
           " --help; -- before a path that begins with -)");
    }
  }
  if ((options.resume || options.failures) && options.log.empty())
    Fail(std::string(options.failures ? "--failures" : options.resume_failed ? "--resume-failed" : "--resume") +
         " needs --joblog");
  if (!options.paths.empty() && !options.list.empty()) Fail("paths and --list cannot go together");
  return options;
}

// The list of paths: the arguments, or a file read a buffer at a time.
class ListReader {
 public:
  ListReader(platform::FileHandle handle, char separator) : handle_(handle), separator_(separator) {}
  ListReader(int argc, char** argv, const std::vector<int>& paths) : argc_(argc), argv_(argv), paths_(&paths) {}

  // The next entry; false at the end of the list. `too_long`: the entry
  // ran past kMaxEntry bytes and was cut there.
  bool Next(std::string& entry, bool& too_long) {
    entry.clear();
    too_long = false;
    if (paths_ != nullptr) {
      if (next_argument_ >= paths_->size()) return false;
      entry = host::Argument(argc_, argv_, (*paths_)[next_argument_++]);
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
  const std::vector<int>* paths_ = nullptr;
  std::size_t next_argument_ = 0;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t next_ = 0, end_ = 0;
  bool ended_ = false;
};

std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The folder with every link followed, taken exactly as written (as a
// shell's cd takes it); empty when it cannot be entered.
std::string RealFolder(const std::string& folder) {
  std::array<char, 32768> real{};
  host::TakeNamesExactly(true);
  std::size_t length = host::RealPath(folder, real.data(), real.size());
  host::TakeNamesExactly(false);
  return std::string(real.data(), length);
}

// A file is one whatever spelling its path had: its real folder, and its
// name as the programs upper-case it.
std::string Key(std::string_view real_folder, std::string_view name) {
  std::string key(real_folder);
  key += '\0';
  key += Upper(name);
  return key;
}

// The files of the joblog, each by what its records say. A joblog that
// does not exist is none done yet, when `missing_is_empty`.
std::map<std::string, joblog::FileOutcome> ReadLogged(const std::string& log, long long& last_seq,
                                                      bool missing_is_empty) {
  std::map<std::string, joblog::FileOutcome> logged;
  platform::InputFileStream in;
  host::TakeNamesExactly(true);
  int opened = in.OpenRegular(log);
  host::TakeNamesExactly(false);
  if (opened != 0) {
    if (opened == platform::io::kFileNotFound && missing_is_empty) return logged;  // nothing done yet
    Fail("the joblog " + log + " cannot be read: " + Reason(opened));
  }
  // A command's relative folder is where parallel ran, taken to be the
  // joblog's folder; each folder is resolved once.
  const std::string log_folder = paths::ParentOf(log);
  std::unordered_map<std::string, std::string> real_folders;
  std::string text;
  bool cut = false;
  long long broken = 0;
  for (long long number = 1; joblog::ReadBoundedLine(in, text, cut); ++number) {
    joblog::Record record = joblog::ParseRecord(text, !cut && !in.eof());
    if (cut) record = {joblog::RecordKind::Broken, {}, "it is longer than " + std::to_string(joblog::kMaxJoblogLine) + " bytes"};
    if (record.kind == joblog::RecordKind::Broken) {
      if (++broken <= 5) Say(log + ":" + std::to_string(number) + ": passed over: " + record.error);
      continue;
    }
    joblog::JobCommand job;
    if (record.kind != joblog::RecordKind::Job && record.kind != joblog::RecordKind::Begun) continue;
    if (!joblog::ParseJobCommand(record.line.command, {Profile->ProgramName}, job)) continue;
    long long seq = std::strtoll(text.c_str() + (record.kind == joblog::RecordKind::Begun ? joblog::kBegunMark.size() : 0),
                                 nullptr, 10);
    if (seq > last_seq) last_seq = seq;
    std::string folder = job.folder;
    if (!paths::IsAbsolute(folder)) folder = paths::Join(log_folder.empty() ? "." : log_folder, folder);
    auto [place, fresh] = real_folders.try_emplace(folder);
    if (fresh) place->second = RealFolder(folder);
    if (place->second.empty()) place->second = folder;  // gone since: its name as written
    std::string_view name = job.name;
    if (name.rfind("./", 0) == 0) name.remove_prefix(2);
    joblog::Fold(logged[Key(place->second, name)], record.kind, record.line, job.note);
  }
  if (broken > 5) Say(log + ": " + std::to_string(broken) + " lines passed over in all");
  if (in.failure() != 0) Fail("the joblog " + log + " cannot be read: " + Reason(in.failure()));
  return logged;
}

std::string CurrentFolder() {
  std::array<char, 32768> folder{};
  std::size_t length = host::CurrentFolder(folder.data(), folder.size());
  return std::string(folder.data(), length);
}

// What a file's record says of it, for the list of failures.
std::string OutcomeText(const joblog::FileOutcome& file) {
  switch (file.outcome) {
    case Outcome::Unfinished:
      return "-\tstopped before its end (the batch was killed)";
    case Outcome::NotConverted:
      return std::to_string(file.exit_value) + "\tnot converted: " + file.reason;
    case Outcome::Stopped:
      if (file.signal != 0) return std::to_string(file.exit_value) + "\tstopped by " + joblog::SignalName(file.signal);
      if (file.exit_value < 0) return "-1\tstopped: the job ran out of time";
      return std::to_string(file.exit_value) + "\tstopped: " + Reason(file.exit_value);
    default:
      return std::to_string(file.exit_value) + "\t" + Reason(file.exit_value);
  }
}

// --failures: each file whose records end in a failure, a line each.
[[noreturn]] void ListFailures(const Options& options) {
  long long seq = 0;
  // A joblog not there lists nothing: no word that nothing failed.
  const auto logged = ReadLogged(options.log, seq, false);
  std::string text;
  long long listed = 0;
  for (const auto& [key, file] : logged) {
    if (file.outcome == Outcome::Done || file.outcome == Outcome::Kept) continue;
    const std::size_t nul = key.find('\0');
    // Quoted as a shell reads it back, so that a name with a newline or a
    // tab stays on its line.
    text += OutcomeText(file) + "\t" +
            joblog::ShellQuoted(paths::Join(key.substr(0, nul), key.substr(nul + 1)) + std::string(Profile->InputExt)) +
            "\n";
    ++listed;
  }
  if (!host::WriteStandardOutput(text)) host::ProcessExit(kBatchFailure);
  host::ProcessExit(listed > 0 ? kSomeFailed : 0);
}

// The batch's own account, said on standard error at its end (and drawn
// as it goes on a terminal).
struct Tally {
  struct Kind {
    long long count = 0;
    std::vector<std::string> first;
  };
  Kind converted, failed, not_converted, kept, passed_over;
  double drawn_at = 0;

  static void Add(Kind& kind, const std::string& path, const std::string& why) {
    if (kind.first.size() < kNamesShown) {
      // A deep path is shown by its end, cut where a character starts.
      std::size_t from = path.size() > kShownPath ? path.size() - kShownPath : 0;
      while (from > 0 && from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
      const std::string shown = from > 0 ? "..." + path.substr(from) : path;
      kind.first.push_back(why.empty() ? shown : shown + " (" + why + ")");
    }
    ++kind.count;
  }
  long long Files() const {
    return converted.count + failed.count + not_converted.count + kept.count + passed_over.count;
  }
  std::string Counts() const {
    std::string text = std::to_string(Files()) + " files: " + std::to_string(converted.count) + " converted, " +
                       std::to_string(failed.count) + " failed, " + std::to_string(not_converted.count) +
                       " not converted";
    if (kept.count > 0) text += ", " + std::to_string(kept.count) + " kept as they were";
    if (passed_over.count > 0) text += ", " + std::to_string(passed_over.count) + " done before";
    return text;
  }
  void Progress(bool terminal) {
    if (!terminal) return;
    const double now = host::MonotonicClock();
    if (now - drawn_at < kProgressEvery) return;
    drawn_at = now;
    host::WriteStandardError("\r" + std::string(Profile->ProgramName) + ": " + Counts() + "\x1b[K");
  }
  void Summary(bool terminal) const {
    if (Files() == 0) return;
    if (terminal) host::WriteStandardError("\r\x1b[K");
    Say(Counts());
    for (const auto& [label, kind] : {std::pair<const char*, const Kind*>{"failed", &failed},
                                      {"not converted", &not_converted}}) {
      if (kind->count == 0) continue;
      std::string names;
      for (const std::string& name : kind->first) names += (names.empty() ? "" : ", ") + name;
      if (kind->count > static_cast<long long>(kind->first.size()))
        names += " and " + std::to_string(kind->count - static_cast<long long>(kind->first.size())) + " more";
      Say(std::string(label) + ": " + names);
    }
  }
};

// Why a file is not converted before its run is tried, or empty; `status`
// is what its line says.
std::string Refusal(const std::string& entry, const std::string& name, const std::string& where,
                    const std::string& real, int& status) {
  status = 0;
  if (!host::TakesName(entry)) return "its name is not UTF-8 text, which this system takes";
  if (real.empty()) {
    status = kCdFailed;  // the line's cd fails in a shell too
    if (where.size() > host::LongestPath())
      return "its folder's path is longer than the " + std::to_string(host::LongestPath()) +
             " bytes this system takes";
    platform::host::EntryKind kind{};
    host::TakeNamesExactly(true);
    int code = host::KindOf(where, kind);
    host::TakeNamesExactly(false);
    if (code == 0 && kind != platform::host::EntryKind::Folder) return "its folder " + where + " is no folder";
    if (code == platform::io::kFileNotFound || code == platform::io::kPathNotFound)
      return "its folder " + where + " is missing";
    return "its folder " + where + " cannot be entered";
  }
  std::string base;
  AppendBaseName(name, base);
  if (base.empty()) return "its path names no file";
  if (base.size() < name.size())
    return "its name is longer than the " + std::to_string(kBaseNameCharacters) + " characters the programs take";
  if (!host::SetNameFolder(real)) return "its folder's path is too long for this system";
  return {};
}

}  // namespace

void RunBatch(const TranslatorProfile& profile, int argc, char** argv) {
  Profile = &profile;
  const Options options = ReadOptions(argc, argv);
  if (options.failures) ListFailures(options);
  // Held from the start: a signal between files, or while one is
  // converted, stops the batch where a file is settled.
  host::HoldTermination();

  // The options' own files are named exactly: no search for a name that
  // differs in case, which could be another file.
  platform::FileHandle list = host::StandardInputFile();
  if (!options.list.empty() && options.list != "-") {
    std::int64_t size = 0;
    host::TakeNamesExactly(true);
    int code = host::OpenExisting(options.list, list, size);
    host::TakeNamesExactly(false);
    if (code != 0) Fail("the list " + options.list + " cannot be read: " + Reason(code));
  }

  long long seq = 0;
  std::map<std::string, joblog::FileOutcome> logged;
  if (options.resume) logged = ReadLogged(options.log, seq, true);
  platform::FileHandle log = -1;
  if (!options.log.empty()) {
    host::TakeNamesExactly(true);
    int code = host::OpenLog(options.log, joblog::kHeader, !options.append && !options.resume, joblog::kCutMark, log);
    host::TakeNamesExactly(false);
    if (code != 0) Fail("the joblog " + options.log + " cannot be written: " + Reason(code));
  }
  auto write_log = [&](const std::string& line) {
    if (log == -1) return;
    std::size_t stored = 0;
    if (int code = host::Write(log, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), stored))
      Fail("the joblog " + options.log + " cannot be written: " + Reason(code));
  };

  const std::string here = CurrentFolder();
  const bool terminal = host::StandardErrorIsTerminal();
  ListReader reader = !options.paths.empty() ? ListReader(argc, argv, options.paths)
                                             : ListReader(list, options.null_separated ? '\0' : '\n');
  std::string entry, command, last_where, last_real;
  bool too_long = false;
  Tally tally;
  while (reader.Next(entry, too_long)) {
    StopIfAsked();
    if (!options.null_separated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.empty()) continue;
    if (too_long) {
      Tally::Add(tally.not_converted, entry.substr(0, 60) + "...",
                 "longer than " + std::to_string(kMaxEntry) + " bytes: no path");
      continue;
    }
    // As `cd {//} && PROGRAM {/.}`: the folder, and the last part without
    // its extension.
    std::string folder = paths::ParentOf(entry);
    std::string name = paths::NameOf(entry);
    // NAME ends before the last dot, a leading one too (not Stem's rule).
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    std::string where = folder.empty() ? here : paths::IsAbsolute(folder) ? folder : paths::Join(here, folder);
    if (where.empty()) where = ".";
    if (where != last_where) last_where = where, last_real = RealFolder(where);
    const std::string& real = last_real;

    int refused_status = 0;
    const std::string refusal = Refusal(entry, name, where, real, refused_status);
    bool replace = options.replace;
    if (options.resume && !real.empty()) {
      auto found = logged.find(Key(real, name));
      if (found != logged.end()) {
        if (!joblog::ResumeConverts(found->second.outcome, options.resume_failed)) {
          Tally::Add(tally.passed_over, entry, "");
          host::SetNameFolder({});
          continue;
        }
        // Its output is the failed or stopped run's own.
        if (joblog::ResumeReplaces(found->second.outcome)) replace = true;
      }
    }
    // A name that begins with - is written so that the program takes it
    // as a name: ./ leads to the same file.
    command = "cd " + joblog::ShellQuoted(real.empty() ? where : real) + " && " + (replace ? "printf y | " : "") +
              std::string(profile.ProgramName) + " " + joblog::ShellQuoted(!name.empty() && name[0] == '-' ? "./" + name : name) +
              (replace ? " 2>/dev/null" : " </dev/null 2>/dev/null");
    if (!refusal.empty()) {
      host::SetNameFolder({});
      write_log(joblog::FormatJoblogLine(++seq, host::WallClock(), 0, refused_status, 0,
                                         command + " # " + std::string(joblog::kNotConvertedNote) + ": " + refusal));
      Tally::Add(tally.not_converted, entry, refusal);
      tally.Progress(terminal);
      continue;
    }

    const double start = host::WallClock(), started = host::MonotonicClock();
    write_log(std::string(joblog::kBegunMark) +
              joblog::FormatJoblogLine(++seq, start, 0, joblog::kBegunExitval, 0, command));
    ResetProcessState(profile);
    host::SetNameFolder(real);
    host::RefuseWaitingFiles(true);
    OnRunEnd(ThrowFileEnded);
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
    const std::string waiting(host::WaitingFileRefused());
    host::RefuseWaitingFiles(false);
    OnRunEnd(nullptr);

    const bool stopped = ended.signal_number != 0 || ended.status == kUserBreak;
    std::string note;
    if (!waiting.empty()) {
      // Opened, seen to be a FIFO or a device, and closed before a byte was
      // read or the output made: no run's status, 0 as for a file not found.
      const std::string why = waiting + " is not a regular file (a FIFO or a device)";
      note = std::string(joblog::kNotConvertedNote) + ": " + why;
      ended.status = 0;
      Tally::Add(tally.not_converted, entry, why);
    } else if (stopped && !made_output) {
      // Stopped before its output was made: not begun, so that a resumed
      // batch converts it as new, keeping an output it finds.
      note = std::string(joblog::kNotConvertedNote) + ": the batch was stopped before it began";
      Tally::Add(tally.not_converted, entry, "stopped before it began");
    } else if (ended.status == 0 && ended.signal_number == 0 && LastCheck == RunCheck::InputMissing) {
      note = std::string(joblog::kNotConvertedNote) + ": the input is missing";
      Tally::Add(tally.not_converted, entry, "the input is missing");
    } else if (ended.status == 0 && ended.signal_number == 0 && LastCheck == RunCheck::OutputKept) {
      std::string output;
      AppendBaseName(name, output);
      note = std::string(joblog::kKeptNote) + ": " + output + std::string(profile.OutputExt) + " exists";
      Tally::Add(tally.kept, entry, "");
    } else if (ended.status != 0 || ended.signal_number != 0) {
      Tally::Add(tally.failed, entry,
                 ended.signal_number != 0 ? "stopped by " + joblog::SignalName(ended.signal_number)
                                          : "status " + std::to_string(ended.status) + ": " + Reason(ended.status));
    } else {
      Tally::Add(tally.converted, entry, "");
    }
    write_log(joblog::FormatJoblogLine(seq, start, runtime, ended.status, ended.signal_number,
                                       note.empty() ? command : command + " # " + note));
    tally.Progress(terminal);
    if (ended.signal_number != 0 || ended.status == kUserBreak) {
      tally.Summary(terminal);
      if (ended.signal_number != 0) host::EndByTermination(ended.signal_number);
      host::ProcessExit(kAfterBreak);
    }
  }
  StopIfAsked();
  if (log != -1)
    if (int code = host::Close(log)) Fail("the joblog " + options.log + " cannot be written: " + Reason(code));
  tally.Summary(terminal);
  host::ProcessExit(tally.failed.count > 0 || tally.not_converted.count > 0 ? kSomeFailed : 0);
}

}  // namespace shell
