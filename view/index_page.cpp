#include "view/index_page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "formats/joblog.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/utf8.h"
#include "platform/workers.h"

#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/translator_names.h"
#include "view/convert.h"
#include "view/gem_interpreter.h"
#include "view/names.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"
#include "view/thumbnail.h"

namespace view {
namespace {

using formats::joblog::JoblogLine;
using formats::joblog::kMaxJoblogLine;
using formats::joblog::ParseJoblogLine;
using formats::joblog::ReadBoundedLine;
using formats::joblog::SignalName;

// The page's paths are its links too: joined with '/', which every host
// takes; what else separates a path's parts is the host's rule.
std::string Join(const std::string& folder, const std::string& name) { return platform::paths::JoinPortable(folder, name); }
using platform::paths::Absolute;
using platform::paths::Extension;
using platform::paths::IsAbsolute;
using platform::paths::NameOf;
using platform::paths::Normal;
using platform::paths::ParentOf;
using platform::paths::Stem;

// The path with every link followed; empty when it leads nowhere.
std::string RealPathOf(const std::string& path) {
  std::array<char, 4096> real{};
  return std::string(real.data(), platform::host::RealPath(path, real.data(), real.size()));
}

// Whether `path` (real) lies inside the folder `top` (real).
bool Inside(const std::string& path, const std::string& top) {
  return !path.empty() && !top.empty() && path.compare(0, top.size() + 1, top + "/") == 0;
}

// A name or a joblog's text as a page shows it: a byte that starts no
// UTF-8 character, a NUL or another control byte shown as U+FFFD; each
// character `escape` does not write itself is kept as it is.
template <typename Escape>
std::string Shown(const std::string& s, Escape escape) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const std::size_t length = platform::Utf8SequenceLength(std::string_view(s).substr(i));
    if (length == 0 || (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (length > 1 || !escape(c, out)) out.append(s, i, length);
    i += length;
  }
  return out;
}

// Text for the page, markup escaped.
std::string Html(const std::string& s) {
  return Shown(s, [](char c, std::string& out) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else return false;
    return true;
  });
}

// A path in the page's folder as a link: each part escaped for a URL.
std::string Href(const std::string& relative) {
  std::string out;
  for (char ch : relative) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_')
      out += static_cast<char>(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// A file's records in the joblogs, folded as the batch folds them, and the
// translator its jobs ran.
struct Job {
  formats::joblog::FileOutcome file;
  const shell::TranslatorNames* maker = nullptr;
};

struct Entry {
  std::string relative;    // of the output, from DIR
  bool exists = false;
  bool regular = true;     // a regular file, which is read
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // when it was last written, in nanoseconds since 1970
  std::string source;      // the input beside it, if there is one
  std::string beside;      // its drawing beside it, newer than it, if there is one
  std::string kept_note;   // relative path of the note kept beside its thumbnail, if any
  bool logged = false;     // the joblogs have records of it
  formats::joblog::FileOutcome job;  // then what they say of it
  const shell::TranslatorNames* maker = nullptr;  // the translator that makes it
  std::string thumbnail;   // relative path of its PNG, empty when it could not be drawn
  std::string full;        // relative path of the full drawing
  std::string problem;
  std::string note;        // said on the card, no failure
};

// What the joblogs' records of a card's file come to.
enum class Logged {
  kNone,          // no record
  kConverted,     // status 0
  kKept,          // its output existed and was kept; nothing earlier known
  kStatus,        // a status other than 0 (a local break's 255 among them)
  kTimedOut,      // Exitval -1: parallel's --timeout
  kKilled,        // a signal
  kRemoteLost,    // ssh's own 255: the job's status never came back
  kUnfinished,    // begun and never settled: its process was killed
  kNotConverted,  // the batch did not convert it, or no output is there
};

// ssh's own status for a connection lost or refused: from a job run
// through ssh it most likely means that the job's own status never came
// back (a translator's 255, a break, cannot be told from it there, and a
// batch on another machine has no one to press the key).
constexpr int kSshFailed = 255;

Logged LoggedOf(const Entry& e) {
  using formats::joblog::Outcome;
  if (!e.logged) return Logged::kNone;
  const formats::joblog::FileOutcome& job = e.job;
  switch (job.outcome) {
    case Outcome::Unfinished:
      return Logged::kUnfinished;
    case Outcome::NotConverted:
      return Logged::kNotConverted;
    case Outcome::Kept:
      return e.exists ? Logged::kKept : Logged::kNotConverted;
    case Outcome::Done:
      return e.exists ? Logged::kConverted : Logged::kNotConverted;
    case Outcome::Failed:
    case Outcome::Stopped:
      break;
  }
  if (job.exit_value < 0) return Logged::kTimedOut;
  if (job.signal > 0) return Logged::kKilled;
  if (job.exit_value == kSshFailed && !job.host.empty() && job.host != ":") return Logged::kRemoteLost;
  return Logged::kStatus;
}

// A card shown as a failure: a failed, killed, stopped or unfinished job,
// a file not converted, or a file that could not be read, drawn or
// written.
bool Failed(const Entry& e) {
  const Logged logged = LoggedOf(e);
  return (logged != Logged::kNone && logged != Logged::kConverted && logged != Logged::kKept) || !e.problem.empty();
}

// The job of a joblog line: the folder it ran in and the name it gave.
bool JobOutput(const std::string& command, std::string& folder, std::string& name, std::string& note,
               const shell::TranslatorNames*& maker) {
  formats::joblog::JobCommand job;
  if (!formats::joblog::ParseJobCommand(
          command, {plot::kQuillanNames.ProgramName, raster::kMervaneNames.ProgramName}, job))
    return false;
  maker = job.program == plot::kQuillanNames.ProgramName ? &plot::kQuillanNames : &raster::kMervaneNames;
  folder = job.folder;
  name = job.name;
  note = job.note;
  return true;
}

// The joblogs' jobs by their output's path from `dir`, each job's latest
// line winning. Lines that are not a job's are said once each in
// `warnings`, with the file and the line's number; a joblog that cannot
// be opened is the `error`, and nothing is read.
std::map<std::string, Job> ReadJoblogs(const std::string& dir, const std::vector<std::string>& joblogs,
                                       const std::string& joblog_dir, std::vector<std::string>& warnings,
                                       std::string& error) {
  std::map<std::string, Job> statuses;
  const std::string top = Absolute(dir);
  long long outside = 0;
  // A folder given as a joblog stands for every joblog in it (the tasks'
  // of a job array), in the order of their names; files in it that are
  // not joblogs are passed over.
  std::vector<std::string> files;
  std::vector<bool> from_folder;
  for (const std::string& joblog : joblogs) {
    std::vector<platform::FolderEntry> listing;
    if (platform::ListFolder(joblog, listing) != 0) {
      files.push_back(joblog);
      from_folder.push_back(false);
      continue;
    }
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : listing)
      if (entry.kind == platform::host::EntryKind::File) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      files.push_back(Join(joblog, name));
      from_folder.push_back(true);
    }
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& joblog = files[f];
    platform::InputFileStream in;
    if (int code = in.OpenRegular(joblog)) {
      error = "the joblog " + joblog + " cannot be read: " + Reason(code);
      return {};
    }
    // Each job's output as its command names it, from the folder the job
    // ran in.
    struct Read {
      std::string output;
      formats::joblog::RecordKind kind;
      JoblogLine line;
      std::string note;
      const shell::TranslatorNames* maker;
    };
    std::vector<Read> jobs;
    std::string text;
    bool cut = false;
    for (long long number = 1; ReadBoundedLine(in, text, cut); ++number) {
      using formats::joblog::RecordKind;
      formats::joblog::Record record = formats::joblog::ParseRecord(text, !cut && !in.eof());
      if (cut) record = {RecordKind::Broken, {}, "it is longer than " + std::to_string(kMaxJoblogLine) + " bytes"};
      if (number == 1 && record.kind == RecordKind::Header) continue;
      if (number == 1 && from_folder[f]) break;  // no joblog
      if (record.kind == RecordKind::Broken) {
        warnings.push_back(joblog + ":" + std::to_string(number) + ": passed over: " + record.error);
        continue;
      }
      if (record.kind != RecordKind::Job && record.kind != RecordKind::Begun) continue;
      std::string folder, name, note;
      const shell::TranslatorNames* maker = nullptr;
      if (!JobOutput(record.line.command, folder, name, note, maker)) continue;  // no translator's job
      // The output's name as the translator makes it from its argument.
      std::string output_name;
      shell::AppendBaseName(name, output_name);
      output_name += maker->OutputExt;
      record.line.command.clear();
      jobs.push_back({Normal(Join(folder, output_name)), record.kind, std::move(record.line), std::move(note), maker});
    }
    // Where the jobs ran: the folder given; else the joblog's own, unless
    // none of its outputs is there and some are under DIR (a joblog
    // written elsewhere than where parallel ran: cd DIR && parallel
    // --joblog ../jobs.log ...).
    auto where = [&](const std::string& base, const std::string& output) {
      return IsAbsolute(output) ? output : Absolute(Join(base.empty() ? "." : base, output));
    };
    auto finds_any = [&](const std::string& base) {
      return std::any_of(jobs.begin(), jobs.end(), [&](const Read& job) {
        const std::string absolute = where(base, job.output);
        return Inside(absolute, top) && platform::host::LookUp(absolute) == platform::Lookup::Found;
      });
    };
    std::string base = joblog_dir.empty() ? ParentOf(joblog) : joblog_dir;
    if (!jobs.empty() && !finds_any(base)) {
      if (joblog_dir.empty() && Absolute(base.empty() ? "." : base) != top && finds_any(dir))
        base = dir;
      else
        warnings.push_back(joblog + ": no output of its jobs was found from " +
                           (joblog_dir.empty() ? "its folder or " + dir : "--joblog-dir " + joblog_dir) +
                           (joblog_dir.empty() ? ": --joblog-dir names the folder parallel ran in" : ""));
    }
    for (Read& read : jobs) {
      const std::string absolute = where(base, read.output);
      if (!Inside(absolute, top)) {
        ++outside;
        continue;
      }
      Job& job = statuses[absolute.substr(top.size() + 1)];
      formats::joblog::Fold(job.file, read.kind, read.line, read.note);
      job.maker = read.maker;
    }
  }
  if (outside > 0)
    warnings.push_back(std::to_string(outside) + " job" + (outside == 1 ? "" : "s") + " of the joblog" +
                       (joblogs.size() == 1 ? "" : "s") + " made no output under " + dir + ": not shown" +
                       (joblog_dir.empty() ? " (--joblog-dir names the folder parallel ran in)" : ""));
  return statuses;
}

using Siblings = std::unordered_map<std::string, std::size_t>;

// Every file under `top` (links taken as what they point to), depth
// first, each folder's entries in the order of their names; the
// folder `skip` left out. `each` has the folder's path from `top` and its
// listing, for the entries' siblings.
// A subfolder that cannot be read goes to `unreadable` with its code.
// A link to a folder is walked only when `follow_links` asks for it, and
// a folder already walked (a link back up) is not walked again; `real` is
// the folder's path with its links followed.
void Walk(const std::string& top, const std::string& relative, const std::string& skip, bool follow_links,
          const std::string& real, std::set<std::string>& walked,
          const std::function<void(const std::string&, const platform::FolderEntry&,
                                   const std::vector<platform::FolderEntry>&, const Siblings&)>& each,
          const std::function<void(const std::string&, int)>& unreadable) {
  std::vector<platform::FolderEntry> listing;
  const std::string here = relative.empty() ? top : Join(top, relative);
  if (int code = platform::ListFolder(here, listing)) {
    unreadable(relative, code);
    return;
  }
  walked.insert(real);
  // In the order of their names, so that the cards come in the order of
  // their paths (a / before any other character).
  std::sort(listing.begin(), listing.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  // Each entry by its name in lower case, for the files beside a file: of
  // several, the first in byte order.
  Siblings siblings;
  for (std::size_t i = listing.size(); i-- > 0;) siblings[Lower(listing[i].name)] = i;
  for (const platform::FolderEntry& entry : listing) {
    std::string path = Join(relative, entry.name);
    if (path == skip) continue;
    each(relative, entry, listing, siblings);
    if (entry.kind != platform::host::EntryKind::Folder || (entry.link && !follow_links)) continue;
    const std::string real_child = RealPathOf(Join(top, path));
    if (walked.count(real_child) != 0) continue;
    Walk(top, path, skip, follow_links, real_child, walked, each, unreadable);
  }
}

// Writes one PNG of the picture, whole or not at all; the code of its
// failure, 0 for none.
int WritePicture(const std::string& name, const Picture& picture) {
  platform::OutputFileStream out;
  if (int code = out.CreateReplacing(name)) return code;
  PngFormat format;
  format.width = picture.width, format.height = picture.height;
  PngWriter png(out, format);
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) png.Row(picture.rgb.data() + row * static_cast<std::size_t>(y));
  png.Finish();
  return out.Commit();
}

constexpr std::size_t kCardsAPart = 10000;  // cards of a file of the page's data
constexpr std::size_t kCardsAPage = 200;    // cards shown at once

// What changes a drawing without changing its file: qmview's way of
// drawing (raise it when that changes), and the options that choose.
std::string DrawingVersion() {
  return std::string(kVersion) + " drawing 2/" + std::to_string(static_cast<int>(TextCharset)) + "/" + std::to_string(MaxPixels);
}

// FNV-1a, 64 bits.
std::uint64_t NameHash(const std::string& name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

// The name of a file's thumbnail, drawing and note: the same for as long
// as the file, its size, its time and the drawing's version are.
std::string DrawingId(const std::string& relative, std::uintmax_t size, std::int64_t modified) {
  // Each part ends in a byte that no part of UTF-8 text holds.
  const std::string parts = relative + '\xFF' + std::to_string(size) + '\xFF' + std::to_string(modified) + '\xFF' +
                            DrawingVersion() + '\xFF';
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(NameHash(parts)));
  return hex;
}

// The note written beside a thumbnail once its file is drawn whole: what
// was drawn and what the card says of it.
struct KeptDrawing {
  bool thumbnail = false, full = false;
  std::string problem, note;
};

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool ReadKeptDrawing(const std::string& name, KeptDrawing& kept) {
  platform::InputFileStream in;
  if (in.OpenRegular(name) != 0) return false;
  std::string thumbnail, full;
  if (!std::getline(in, thumbnail) || !std::getline(in, full) || !std::getline(in, kept.problem) ||
      !std::getline(in, kept.note))
    return false;
  if (thumbnail.rfind("thumbnail ", 0) != 0 || full.rfind("drawing ", 0) != 0 || kept.problem.rfind("problem ", 0) != 0 ||
      kept.note.rfind("note ", 0) != 0)
    return false;
  kept.thumbnail = thumbnail == "thumbnail 1";
  kept.full = full == "drawing 1";
  kept.problem.erase(0, 8);
  kept.note.erase(0, 5);
  return true;
}

bool WriteKeptDrawing(const std::string& name, const KeptDrawing& kept) {
  platform::OutputFileStream out;
  if (out.CreateReplacing(name) != 0) return false;
  out << "thumbnail " << kept.thumbnail << "\ndrawing " << kept.full << "\nproblem " << OneLine(kept.problem)
      << "\nnote " << OneLine(kept.note) << "\n";
  return out.Commit() == 0;
}

// The group of a card in the page's summary and filter.
std::string StatusKey(const Entry& e) {
  const formats::joblog::FileOutcome& job = e.job;
  switch (LoggedOf(e)) {
    case Logged::kTimedOut: return "not run to its end";
    case Logged::kKilled: return "killed by " + SignalName(job.signal);
    case Logged::kRemoteLost: return "remote run lost";
    case Logged::kUnfinished: return "stopped before its end";
    case Logged::kNotConverted: return "not converted";
    case Logged::kKept: return "kept";
    case Logged::kConverted:
    case Logged::kStatus: return "status " + std::to_string(job.exit_value);
    case Logged::kNone: break;
  }
  if (!e.problem.empty()) return "not drawn";
  return "no status";
}

// The lines of a card under its path: bold ones say what went wrong.
std::vector<std::pair<bool, std::string>> CardLines(const Entry& entry) {
  std::vector<std::pair<bool, std::string>> lines;
  if (entry.exists && entry.regular) lines.emplace_back(false, std::to_string(entry.size) + " bytes");
  else if (entry.exists) lines.emplace_back(false, "not a file");
  else lines.emplace_back(false, "no output");
  if (!entry.source.empty()) lines.emplace_back(false, "from " + entry.source);
  const formats::joblog::FileOutcome& job = entry.job;
  switch (LoggedOf(entry)) {
    case Logged::kTimedOut:
      lines.emplace_back(true, "not run to its end (Exitval -1: a --timeout)" +
                                   (job.signal > 0 ? ", stopped by " + SignalName(job.signal) : std::string()));
      break;
    case Logged::kKilled:
      lines.emplace_back(true, "killed by " + SignalName(job.signal));
      break;
    case Logged::kRemoteLost:
      lines.emplace_back(true, "the remote run did not complete: ssh status " + std::to_string(job.exit_value));
      break;
    case Logged::kUnfinished:
      lines.emplace_back(true, "stopped before its end: begun and never settled, its process was killed");
      break;
    case Logged::kNotConverted:
      lines.emplace_back(true, "not converted: " + (job.outcome == formats::joblog::Outcome::NotConverted
                                                        ? (job.reason.empty() ? std::string("the batch gives no reason") : job.reason)
                                                        : std::string("the joblog has its job, but no output is there")));
      break;
    case Logged::kKept:
      lines.emplace_back(false, "its output existed and was kept: not converted by the batch");
      break;
    case Logged::kConverted:
    case Logged::kStatus:
      lines.emplace_back(true, "status " + std::to_string(job.exit_value) + ": " + StatusMessage(job.exit_value, *entry.maker));
      break;
    case Logged::kNone:
      break;
  }
  if (job.tries > 1) lines.emplace_back(false, "after " + std::to_string(job.tries) + " tries");
  if (!entry.problem.empty()) lines.emplace_back(true, entry.problem);
  if (!entry.note.empty()) lines.emplace_back(false, entry.note);
  return lines;
}

std::string CardHtml(const Entry& entry) {
  std::string html = "<div class=\"file" + std::string(Failed(entry) ? " failed" : "") + "\" data-status=\"" +
                     Html(StatusKey(entry)) + "\">";
  if (!entry.thumbnail.empty()) {
    // The thumbnail opens the drawing, where there is one.
    if (!entry.full.empty()) html += "<a href=\"" + Href(entry.full) + "\">";
    html += "<img loading=\"lazy\" alt=\"" + Html(entry.relative) + "\" src=\"" + Href(entry.thumbnail) + "\">";
    if (!entry.full.empty()) html += "</a>";
  }
  html += "<div class=\"path\">" + Html(entry.relative) + "</div>";
  for (const auto& [bold, text] : CardLines(entry))
    html += std::string(bold ? "<div class=\"status\">" : "<div>") + Html(text) + "</div>";
  return html + "</div>\n";
}

// A text as a string of the page's scripts: what Html would show, quoted.
std::string Js(const std::string& s) {
  return "\"" + Shown(s, [](char c, std::string& out) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '<') out += "\\u003c";
    else return false;
    return true;
  }) + "\"";
}

// One card as the page's data: its group, whether it failed, its
// thumbnail and drawing, its path and its lines.
std::string CardData(const Entry& entry) {
  std::string data = "[" + Js(StatusKey(entry)) + "," + (Failed(entry) ? "1" : "0") + "," +
                     Js(entry.thumbnail.empty() ? std::string() : Href(entry.thumbnail)) + "," +
                     Js(entry.full.empty() || entry.thumbnail.empty() ? std::string() : Href(entry.full)) + "," +
                     Js(entry.relative) + ",[";
  bool first = true;
  for (const auto& [bold, text] : CardLines(entry)) {
    data += std::string(first ? "" : ",") + "[" + (bold ? "1," : "0,") + Js(text) + "]";
    first = false;
  }
  return data + "]]";
}

constexpr std::size_t kBatchSize = 4096;  // cards drawn at once, then written out


// The page's own files, by their names' hashes, sorted: from the names
// of the folders' listings alone, one listing a folder.
using NameSet = std::vector<std::uint64_t>;
constexpr std::array<const char*, 3> kPageFolders{".qmview/thumbs", ".qmview/full", ".qmview/list"};

bool Holds(const NameSet& names, const std::string& name) {
  return std::binary_search(names.begin(), names.end(), NameHash(name));
}

NameSet PageFiles(const std::string& dir) {
  NameSet names;
  for (const std::string folder : kPageFolders) {
    std::vector<platform::FolderEntry> listing;
    if (platform::ListFolder(Join(dir, folder), listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing)
      if (file.kind == platform::host::EntryKind::File && file.name[0] != '.')
        names.push_back(NameHash(folder + "/" + file.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Files of the page's own folders that no card and no part of the data
// names any more: earlier runs' drawings of files since changed or gone.
void RemoveUnused(const std::string& dir, NameSet& used) {
  std::sort(used.begin(), used.end());
  for (const std::string folder : kPageFolders) {
    std::vector<platform::FolderEntry> listing;
    if (platform::ListFolder(Join(dir, folder), listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing) {
      const std::string relative = folder + "/" + file.name;
      if (file.kind == platform::host::EntryKind::File && file.name[0] != '.' && !Holds(used, relative))
        platform::host::Remove(Join(dir, relative));
    }
  }
}

// The cards' data as the walk makes them, on the disk: the failures' and
// the others', each in the order of their paths; then the page's parts,
// the failures first.
class Lists {
 public:
  explicit Lists(std::string dir) : dir_(std::move(dir)) {}
  int Open() {
    if (int code = failed_.CreateReplacing(Name(true))) return code;
    return fine_.CreateReplacing(Name(false));
  }
  void Add(bool failed, const std::string& card) { (failed ? failed_ : fine_) << card << '\n'; }
  // The parts of kCardsAPart cards, each written whole; the lists removed.
  int WriteParts(std::vector<std::string>& parts) {
    int code = failed_.Commit();
    if (int other = fine_.Commit(); code == 0) code = other;
    std::size_t in_part = 0;
    platform::OutputFileStream part;
    auto close_part = [&] {
      part << "\n]);\n";
      return part.Commit();
    };
    for (bool failed : {true, false}) {
      platform::InputFileStream in;
      if (code == 0) code = in.OpenRegular(Name(failed));
      std::string card;
      while (code == 0 && std::getline(in, card)) {
        if (parts.empty() || in_part == kCardsAPart) {
          if (!parts.empty() && (code = close_part()) != 0) break;
          char name[32];
          std::snprintf(name, sizeof name, ".qmview/list/%05zu.js", parts.size());
          parts.emplace_back(name);
          if ((code = part.CreateReplacing(Join(dir_, parts.back()))) != 0) break;
          part << "qmCards([\n";
          in_part = 0;
        }
        part << (in_part++ == 0 ? "" : ",\n") << card;
      }
      if (code == 0 && in.failure() != 0) code = in.failure();
    }
    if (code == 0 && parts.empty()) {
      parts.emplace_back(".qmview/list/00000.js");
      if ((code = part.CreateReplacing(Join(dir_, parts.back()))) == 0) part << "qmCards([\n";
    }
    if (code == 0) code = close_part();
    else part.Abandon();
    Remove();
    return code;
  }
  void Remove() {
    failed_.Abandon();
    fine_.Abandon();
    platform::host::Remove(Name(true));
    platform::host::Remove(Name(false));
  }

 private:
  std::string Name(bool failed) const { return Join(dir_, failed ? ".qmview/failed.cards" : ".qmview/fine.cards"); }
  std::string dir_;
  platform::OutputFileStream failed_, fine_;
};

// Whether the drawing at `path` is one that qmview made of the file as it
// is now: the mark on the second line of its SVG, or its PNG's Software
// text among the chunks before its image data.
bool MadeOfFile(const std::string& path, bool svg, std::uintmax_t size, std::int64_t modified) {
  platform::InputFileStream in;
  if (in.OpenRegular(path) != 0) return false;
  const std::string mark = DrawingMark(static_cast<std::int64_t>(size), modified);
  std::array<char, 4096> head{};  // a PNG's header, its palette and its texts
  in.read(head.data(), head.size());
  const std::string_view bytes(head.data(), static_cast<std::size_t>(in.gcount()));
  if (svg) {
    const std::size_t end = bytes.find('\n');
    const std::string line = "<!-- " + mark + " -->\n";
    return bytes.rfind("<?xml", 0) == 0 && end != std::string_view::npos && bytes.substr(end + 1, line.size()) == line;
  }
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.substr(0, kSignature.size()) != kSignature) return false;
  const std::string text = std::string("Software") + '\0' + mark;
  // Each chunk: its length (high byte first), its type, its data, its CRC.
  for (std::size_t at = kSignature.size(); at + 8 <= bytes.size();) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (type == "IDAT" || length > bytes.size() - at - 8) return false;
    if (type == "tEXt" && bytes.substr(at + 8, length) == text) return true;
    at += 12 + length;
  }
  return false;
}

// Draws one card's file: its thumbnail and its drawing, or keeps those
// of an earlier run when the file, its size, its time and the drawing's
// version are unchanged. The thumbnail is written last: with it (or the
// note where nothing could be drawn) the drawing is whole, and kept.
void DrawEntry(const std::string& dir, const NameSet& present, Entry& entry, std::atomic<int>& unreadable,
               std::atomic<int>& kept) {
  if (!entry.exists || !entry.regular) return;
  const bool metafile = entry.maker == &plot::kQuillanNames;
  // A drawing beside the file is linked only when qmview made it of the
  // file as it is: else its own is drawn.
  if (!entry.beside.empty() && !MadeOfFile(Join(dir, entry.beside), metafile, entry.size, entry.modified))
    entry.beside.clear();
  const std::string id = DrawingId(entry.relative, entry.size, entry.modified);
  const std::string thumbnail = ".qmview/thumbs/" + id + ".png";
  const std::string full = ".qmview/full/" + id + (metafile ? ".svg" : ".png");
  const std::string note = ".qmview/thumbs/" + id + ".txt";
  auto problem = [&](const std::string& what) {
    if (entry.problem.empty()) ++unreadable, entry.problem = what;
  };
  // Drawn before: the thumbnail (or the note alone) is there, and the
  // drawing it opens.
  {
    KeptDrawing was;
    const bool has_note = Holds(present, note) && ReadKeptDrawing(Join(dir, note), was);
    if (!has_note) was.thumbnail = was.full = true;
    if ((was.thumbnail ? Holds(present, thumbnail) : has_note) &&
        (!was.full || !entry.beside.empty() || Holds(present, full))) {
      if (was.thumbnail) entry.thumbnail = thumbnail;
      if (!entry.beside.empty() && was.thumbnail) entry.full = entry.beside;
      else if (was.full) entry.full = full;
      if (has_note) entry.kept_note = note;
      if (!was.problem.empty()) problem(was.problem);
      if (entry.note.empty()) entry.note = was.note;
      ++kept;
      return;
    }
  }
  platform::InputFileStream in;
  if (int code = in.OpenRegular(Join(dir, entry.relative))) return problem(Reason(code));
  // One reading of the file makes both its drawing and its thumbnail; a
  // drawing beside it since it was written is linked instead.
  Picture picture;
  std::string error;
  const bool draw_full = entry.beside.empty();
  platform::OutputFileStream out;
  int created = 0;
  if (draw_full) {
    created = out.CreateReplacing(Join(dir, full));
    if (created != 0) problem("its drawing could not be written: " + Reason(created));
  }
  bool drawn = false;
  std::ostream nowhere(nullptr);
  if (metafile) {
    SvgCanvas svg(draw_full ? static_cast<std::ostream&>(out) : nowhere,
                  DrawingMark(static_cast<std::int64_t>(entry.size), entry.modified));
    ThumbnailCanvas small(picture);
    std::vector<Canvas*> canvases{&small};
    if (draw_full) canvases.push_back(&svg);
    DrawResult r = DrawMetafile(in, OptionsFor(Join(dir, entry.relative)), canvases);
    drawn = r.ok;
    error = r.error;
  } else {
    PcxInfo info;
    std::unique_ptr<PngWriter> png;
    ImageThumbnail small(picture);
    drawn = ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
      if (draw_full && !png)
        png = std::make_unique<PngWriter>(out, info.format, DrawingMark(static_cast<std::int64_t>(entry.size), entry.modified));
      if (png) png->Row(samples);
      small.Row(info, samples);
    });
    if (png) png->Finish();
    if (!info.notes.empty() && entry.note.empty()) entry.note = info.notes.front();
  }
  if (int code = in.failure()) problem("could not be read: " + Reason(code));
  if (!drawn) problem(error);
  if (platform::StopSignal() != 0) {
    if (draw_full) out.Abandon();
    return;  // nothing of a drawing a stop cut short
  }
  // The drawing first: its temporary file, whole or removed, no longer
  // takes room the thumbnail may need.
  bool whole = true;
  if (picture.width == 0) {
    // Nothing was drawn: no drawing to click.
    if (draw_full) out.Abandon();
  } else if (!draw_full) {
    entry.full = entry.beside;
  } else if (created == 0) {
    if (int code = out.Commit()) {
      problem("its drawing could not be written: " + Reason(code));
      whole = false;
    } else {
      entry.full = full;
    }
  } else {
    whole = false;
  }
  // What the card says beyond the drawing, where it says anything, before
  // the thumbnail that marks the whole.
  if (whole && (!entry.problem.empty() || !entry.note.empty() || picture.width == 0)) {
    if (WriteKeptDrawing(Join(dir, note), {picture.width > 0, draw_full && !entry.full.empty(), entry.problem,
                                           entry.note}))
      entry.kept_note = note;
    else if (picture.width > 0)
      whole = false;  // a thumbnail without its note would be taken as clean
  }
  if (picture.width > 0 && whole) {
    entry.thumbnail = thumbnail;
    if (int code = WritePicture(Join(dir, entry.thumbnail), picture)) {
      problem("its thumbnail could not be written: " + Reason(code));
      entry.thumbnail.clear();
    }
  } else if (picture.width > 0) {
    // Drawn, but not written whole: shown as it is, kept nowhere.
    entry.thumbnail.clear();
  }
}

// The page's own script: the cards of every part of the data, shown a
// page at a time, chosen by the filter, the summary and the search.
constexpr std::string_view kPageScript = R"(document.addEventListener('DOMContentLoaded', function () {
  var all = window.qmAll, grid = document.getElementById('grid'), size = window.qmPageSize;
  var filter = document.getElementById('filter'), search = document.getElementById('search');
  var pages = document.getElementById('pages'), page = 0, shown = null, lower = null;
  function card(c) {
    var d = document.createElement('div');
    d.className = c[1] ? 'file failed' : 'file';
    d.dataset.status = c[0];
    if (c[2]) {
      var img = document.createElement('img');
      img.loading = 'lazy'; img.alt = c[4]; img.src = c[2];
      if (c[3]) { var a = document.createElement('a'); a.href = c[3]; a.appendChild(img); d.appendChild(a); }
      else d.appendChild(img);
    }
    var p = document.createElement('div');
    p.className = 'path'; p.textContent = c[4]; d.appendChild(p);
    for (var i = 0; i < c[5].length; i++) {
      var line = document.createElement('div');
      if (c[5][i][0]) line.className = 'status';
      line.textContent = c[5][i][1];
      d.appendChild(line);
    }
    return d;
  }
  function draw() {
    var count = shown ? shown.length : all.length, last = Math.max(1, Math.ceil(count / size));
    page = Math.min(Math.max(page, 0), last - 1);
    var cards = document.createDocumentFragment();
    for (var i = page * size; i < Math.min(count, (page + 1) * size); i++) cards.appendChild(card(all[shown ? shown[i] : i]));
    grid.replaceChildren(cards);
    pages.textContent = 'page ' + (page + 1) + ' of ' + last + ' (' + count + ' files)';
  }
  function choose() {
    var want = filter.value, words = search.value.trim().toLowerCase();
    if (words && !lower) lower = all.map(function (c) { return c[4].toLowerCase(); });
    if (want === 'all' && !words) { shown = null; page = 0; return draw(); }
    shown = [];
    for (var i = 0; i < all.length; i++) {
      var c = all[i];
      if (want === 'failed' ? !c[1] : want !== 'all' && c[0] !== want) continue;
      if (words && lower[i].indexOf(words) < 0) continue;
      shown.push(i);
    }
    page = 0;
    draw();
  }
  filter.addEventListener('change', choose);
  search.addEventListener('input', choose);
  document.getElementById('previous').addEventListener('click', function () { page--; draw(); });
  document.getElementById('next').addEventListener('click', function () { page++; draw(); });
  document.querySelectorAll('#summary a').forEach(function (a) {
    a.addEventListener('click', function (e) { e.preventDefault(); filter.value = a.dataset.status; choose(); });
  });
});
)";

}  // namespace

std::string StatusMessage(int status, const shell::TranslatorNames& maker) {
  return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(status), maker.OwnOutcomes));
}

namespace {

// Whether `name`, in the page's folder `place` ("" for DIR itself), is the
// temporary file of one of the page's own outputs there: a name of its
// own, as DrawEntry, Lists and WriteIndex give them.
bool OwnTemporary(std::string_view place, std::string_view name) {
  std::string_view output;
  if (!platform::IsTemporaryName(name, output)) return false;
  auto hex_then = [&](std::initializer_list<std::string_view> extensions) {
    constexpr std::size_t kHex = 16;
    if (output.size() <= kHex || !std::all_of(output.begin(), output.begin() + kHex, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
      return false;
    return std::find(extensions.begin(), extensions.end(), output.substr(kHex)) != extensions.end();
  };
  if (place.empty()) return output == "index.html";
  if (place == ".qmview") return output == "failed.cards" || output == "fine.cards";
  if (place == ".qmview/thumbs") return hex_then({".png", ".txt"});
  if (place == ".qmview/full") return hex_then({".svg", ".png"});
  if (place == ".qmview/list") {
    const std::size_t digits = output.size() - std::min<std::size_t>(output.size(), 3);
    return digits >= 5 && output.substr(digits) == ".js" &&
           std::all_of(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(digits), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// What an earlier run left that no run will take up again: its lists, and
// the temporary files of a run killed as it wrote (a second signal, a
// SIGKILL, a power cut). Only the page's own names, only in its places.
void RemoveLeftovers(const std::string& dir) {
  for (const std::string_view place : {std::string_view(), std::string_view(".qmview"), std::string_view(kPageFolders[0]),
                                       std::string_view(kPageFolders[1]), std::string_view(kPageFolders[2])}) {
    std::vector<platform::FolderEntry> listing;
    const std::string folder = place.empty() ? dir : Join(dir, std::string(place));
    if (platform::ListFolder(folder, listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing)
      if (file.kind == platform::host::EntryKind::File &&
          (OwnTemporary(place, file.name) || (place == ".qmview" && (file.name == "failed.cards" || file.name == "fine.cards"))))
        platform::host::Remove(Join(folder, file.name));
  }
}

}  // namespace

IndexResult WriteIndex(const std::string& dir, const std::vector<std::string>& joblogs, const std::string& joblog_dir,
                       bool follow_links, int threads, const std::function<void(int, int)>& progress,
                       const std::function<void()>& waiting) {
  IndexResult result;
  const std::string cache_name = ".qmview";
  const std::string cache = Join(dir, cache_name);
  // Nothing is made before the folder, the joblogs and their folder are
  // known to be there.
  if (!joblog_dir.empty()) {
    std::vector<platform::FolderEntry> listing;
    if (int code = platform::ListFolder(joblog_dir, listing)) {
      result.error = "the joblog's folder " + joblog_dir + " cannot be read: " + Reason(code);
      return result;
    }
  }
  {
    std::vector<platform::FolderEntry> listing;
    if (int code = platform::ListFolder(dir, listing)) {
      result.error = "cannot be read: " + Reason(code);
      return result;
    }
  }
  std::map<std::string, Job> jobs = ReadJoblogs(dir, joblogs, joblog_dir, result.warnings, result.error);
  if (!result.error.empty()) return result;
  // From here every name is a listed one or the page's own: taken exactly.
  struct ExactNames {
    ExactNames() { platform::host::TakeNamesExactly(true); }
    ~ExactNames() { platform::host::TakeNamesExactly(false); }
  } exact_names;
  // The page's own folders: real folders of this user's own, made without
  // following a link; each file in them is written whole or not at all.
  for (const std::string& folder : {cache, Join(cache, "thumbs"), Join(cache, "full"), Join(cache, "list")})
    if (int code = platform::host::MakeFolder(folder)) {
      result.error = folder + (code == platform::io::kAccessDenied ? " is not a folder of this user's own"
                                                                   : " cannot be made: " + Reason(code));
      return result;
    }
  // One run at a time writes the page and its folder: a second would take
  // the first's drawings for unused ones, or its temporary files for
  // leftovers. The lock goes with the process, however it ends.
  platform::FileHandle lock = -1;
  const std::string lock_name = Join(cache, "lock");
  int locked = platform::host::LockFile(lock_name, false, lock);
  if (locked == platform::host::kLockTaken) {
    waiting();
    locked = platform::host::LockFile(lock_name, true, lock);
  }
  if (locked == platform::host::kInterrupted) return result;  // the process ends as the signal would
  if (locked != 0) {
    result.error = lock_name + " cannot be made: " + Reason(locked);
    return result;
  }
  struct Unlock {
    platform::FileHandle handle;
    ~Unlock() { platform::host::Close(handle); }
  } unlock{lock};
  RemoveLeftovers(dir);

  // The cards are made as the walk finds their files, a batch at a time,
  // and their data goes to two lists on the disk, the failures' and the
  // others', which the page's data is made of once all are known: what is
  // held is a batch, the first page and the joblogs' jobs.
  Lists lists(dir);
  if (int code = lists.Open()) {
    result.error = "its lists could not be written: " + Reason(code);
    return result;
  }
  std::vector<Entry> batch;
  std::vector<Entry> first_failed, first_fine;  // up to a page of each, for the page as it opens
  std::map<std::string, long long> by_status;
  const NameSet present = PageFiles(dir);  // the page's own files from earlier runs
  NameSet used;  // the page's own files that a card names
  int done = 0, seen = 0;
  std::atomic<int> unreadable = 0, kept = 0;
  std::mutex progress_lock;
  auto advance = [&] {
    std::lock_guard<std::mutex> hold(progress_lock);
    progress(++done, std::max(seen, done));
  };
  auto settle = [&] {
    platform::ForEachOnCores(batch.size(), threads, [&](std::size_t i) {
      DrawEntry(dir, present, batch[i], unreadable, kept);
      advance();
    }, [] { return platform::StopSignal() != 0; });
    for (Entry& entry : batch) {
      const bool failed = Failed(entry);
      if (failed) ++result.failures;
      if (!entry.problem.empty() && result.unreadable_files.size() < IndexResult::kNamedFailures)
        result.unreadable_files.emplace_back(Join(dir, entry.relative), entry.problem);
      ++result.files;
      ++by_status[StatusKey(entry)];
      for (const std::string* name : {&entry.thumbnail, &entry.full, &entry.kept_note})
        if (!name->empty()) used.push_back(NameHash(*name));
      lists.Add(failed, CardData(entry));
      std::vector<Entry>& first = failed ? first_failed : first_fine;
      if (first.size() < kCardsAPage) first.push_back(std::move(entry));
    }
    batch.clear();
  };
  auto add = [&](Entry entry) {
    auto job = jobs.find(entry.relative);
    if (job != jobs.end()) {
      entry.logged = true;
      entry.job = job->second.file;
      jobs.erase(job);
    }
    ++seen;
    batch.push_back(std::move(entry));
    if (batch.size() >= kBatchSize && platform::StopSignal() == 0) settle();
  };

  const std::string real_top = RealPathOf(dir);
  std::set<std::string> walked;
  Walk(dir, "", cache_name, follow_links, real_top, walked, [&](const std::string& folder, const platform::FolderEntry& file,
                                const std::vector<platform::FolderEntry>& listing, const Siblings& siblings) {
    if (file.kind == platform::host::EntryKind::Folder) return;
    const shell::TranslatorNames* maker = MakerOf(Extension(file.name));
    if (maker == nullptr) return;
    Entry entry;
    entry.maker = maker;
    entry.relative = Join(folder, file.name);
    if (file.link && !follow_links && !Inside(RealPathOf(Join(dir, entry.relative)), real_top) &&
        file.kind == platform::host::EntryKind::File) {
      // Not read, and not labelled with where it leads.
      entry.exists = true;
      entry.regular = false;
      entry.note = "a link that leads out of the folder: not read (--follow-links reads it)";
      return add(std::move(entry));
    }
    if (file.kind != platform::host::EntryKind::File) {
      // A FIFO, a device, a socket, a link that leads nowhere: listed, not read.
      entry.exists = true;
      entry.regular = false;
      entry.problem = "not a regular file";
      ++unreadable;
      return add(std::move(entry));
    }
    entry.exists = true;
    entry.size = static_cast<std::uintmax_t>(file.size);
    entry.modified = file.modified;
    // The input beside it, whatever the case of its name, and a drawing
    // that qmview made of it there since it was last written.
    const std::string stem = Lower(Stem(file.name));
    if (auto source = siblings.find(stem + Lower(maker->InputExt)); source != siblings.end())
      entry.source = Join(folder, listing[source->second].name);
    if (auto beside = siblings.find(stem + (maker == &plot::kQuillanNames ? ".svg" : ".png")); beside != siblings.end()) {
      const platform::FolderEntry& drawing = listing[beside->second];
      if (drawing.kind == platform::host::EntryKind::File && !drawing.link && drawing.modified >= file.modified &&
          drawing.size > 0)
        entry.beside = Join(folder, drawing.name);
    }
    add(std::move(entry));
  }, [&](const std::string& folder, int code) {
    if (folder.empty()) {  // DIR itself
      result.error = "cannot be read: " + Reason(code);
      return;
    }
    Entry entry;
    entry.relative = folder + "/";
    entry.exists = true;
    entry.regular = false;
    entry.problem = "this folder could not be read: " + Reason(code);
    ++unreadable;
    add(std::move(entry));
  });
  // The jobs whose output is not there.
  for (auto& [output, job] : jobs) {
    Entry entry;
    entry.relative = output;
    entry.maker = job.maker;
    entry.logged = true;
    entry.job = job.file;
    ++seen;
    batch.push_back(std::move(entry));
  }
  jobs.clear();
  if (platform::StopSignal() == 0) settle();
  result.unreadable += unreadable;
  result.kept = kept;
  if (platform::StopSignal() != 0 || !result.error.empty()) {
    lists.Remove();
    return result;  // the process ends as the signal would
  }

  // Every card's data, the failures first, a part of kCardsAPart cards a
  // file, which the page loads as scripts (a page opened from the disk may
  // load no other files).
  std::vector<std::string> parts;
  if (int code = lists.WriteParts(parts)) {
    result.error = "the page's data could not be written: " + Reason(code);
    return result;
  }
  for (const std::string& part : parts) used.push_back(NameHash(part));
  RemoveUnused(dir, used);

  platform::OutputFileStream html;
  const int html_created = html.CreateReplacing(Join(dir, "index.html"));
  html << R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>qmview: )" << Html(NameOf(Normal(dir))) << R"(</title>
<style>
body { font-family: sans-serif; margin: 1em; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 12px; }
.file { border: 1px solid #ccc; padding: 6px; font-size: 12px; word-break: break-all; }
.file.failed { border-color: #c00; background: #fee; }
.file img { width: 160px; height: 160px; object-fit: contain; background: white; border: 1px solid #eee; display: block; }
.status { font-weight: bold; }
#summary a { margin-right: 1em; }
#controls { margin: 0.5em 0; }
</style>
<script>var qmAll = []; function qmCards(cards) { for (var i = 0; i < cards.length; i++) qmAll.push(cards[i]); }</script>
</head><body>
<h1>)" << Html(NameOf(Normal(dir))) << "</h1>\n<p>" << result.files << " files, " << result.failures
       << " failed.</p>\n<p id=\"summary\">";
  for (const auto& [key, count] : by_status)
    html << "<a href=\"#\" data-status=\"" << Html(key) << "\">" << Html(key) << ": " << count << "</a>";
  html << R"(</p>
<p id="controls"><label>Show <select id="filter"><option value="all">every status</option><option value="failed">failures only</option>
)";
  for (const auto& [key, count] : by_status)
    html << "<option value=\"" << Html(key) << "\">" << Html(key) << " only</option>";
  html << R"(</select></label>
<label>Find <input id="search" type="search" placeholder="a name or a folder"></label>
<button id="previous">&lt;</button> <span id="pages">page 1 of )"
       << std::max<long long>(1, (result.files + static_cast<long long>(kCardsAPage) - 1) / static_cast<long long>(kCardsAPage))
       << R"(</span> <button id="next">&gt;</button></p>
<div id="grid">
)";
  // The first page as cards, so that it shows before any script has run.
  std::size_t shown = 0;
  for (const std::vector<Entry>* first : {&first_failed, &first_fine})
    for (const Entry& entry : *first)
      if (shown++ < kCardsAPage) html << CardHtml(entry);
  html << "</div>\n";
  for (const std::string& part : parts) html << "<script defer src=\"" << Href(part) << "\"></script>\n";
  html << "<script>\nvar qmPageSize = " << kCardsAPage << ";\n" << kPageScript << "</script>\n</body></html>\n";
  if (html_created != 0) {
    result.error = "index.html could not be written: " + Reason(html_created);
  } else if (int code = html.Commit()) {
    result.error = "index.html could not be written: " + Reason(code);
  }
  return result;
}

}  // namespace view
