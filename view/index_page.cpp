#include "view/index_page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "formats/joblog.h"
#include "platform/files.h"
#include "platform/folders.h"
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

// Paths are UTF-8 text with / between their parts, as the host takes them.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : folder + "/" + name;
}

// The last part of a path, and what comes before it.
std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string Extension(const std::string& path) {
  std::string name = NameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}
std::string Stem(const std::string& path) {
  std::string name = NameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// The path with . and .. parts taken out, as far as the text alone tells.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  const bool absolute = IsAbsolute(path);
  std::string root;
  if (path.size() > 1 && path[1] == ':') root = path.substr(0, 2);
  for (char c : path.substr(root.size())) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::vector<std::string> kept;
  for (const std::string& p : parts) {
    if (p.empty() || p == ".") continue;
    if (p == ".." && !kept.empty() && kept.back() != "..") kept.pop_back();
    else if (p != ".." || !absolute) kept.push_back(p);
  }
  std::string out = root + (absolute ? "/" : "");
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  return out.empty() ? "." : out;
}

// The path with every link followed; empty when it leads nowhere.
std::string RealPathOf(const std::string& path) {
  std::array<char, 4096> real{};
  return std::string(real.data(), platform::host::RealPath(path, real.data(), real.size()));
}

// Whether `path` (real) lies inside the folder `top` (real).
bool Inside(const std::string& path, const std::string& top) {
  return !path.empty() && !top.empty() && path.compare(0, top.size() + 1, top + "/") == 0;
}

std::string Absolute(const std::string& path) {
  if (IsAbsolute(path)) return Normal(path);
  // qmview never changes its folder: asked once.
  static const std::string here = [] {
    std::array<char, 4096> folder{};
    return std::string(folder.data(), platform::host::CurrentFolder(folder.data(), folder.size()));
  }();
  return Normal(here + "/" + path);
}

// Paths in order of their parts: a / sorts before any other character.
bool PathBefore(const std::string& a, const std::string& b) {
  auto key = [](char c) { return c == '/' ? -1 : static_cast<int>(static_cast<unsigned char>(c)); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

// Text for the page: markup escaped, and a byte that starts no UTF-8
// character, a NUL or another control byte (from a name or a joblog)
// shown as U+FFFD.
std::string Html(const std::string& s) {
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
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.append(s, i, length);
    i += length;
  }
  return out;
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

// A joblog's line: the job's exit status and the translator it ran.
struct Job {
  int status = -1;
  int signal = 0;
  int tries = 0;
  const shell::TranslatorNames* maker = nullptr;
};

struct Entry {
  std::string relative;    // of the output, from DIR
  bool exists = false;
  bool regular = true;     // a regular file, which is read
  std::uintmax_t size = 0;
  std::string source;      // the input beside it, if there is one
  int status = -1;         // from the joblog: Exitval; -1 when it has none or the job was not run to its end
  int signal = 0;          // from the joblog: the signal that ended the job
  int tries = 0;           // the joblog lines of its job
  bool timed_out = false;  // Exitval -1
  const shell::TranslatorNames* maker = nullptr;  // the translator that makes it
  std::string thumbnail;   // relative path of its PNG, empty when it could not be drawn
  std::string full;        // relative path of the full drawing
  std::string problem;
  std::string note;        // said on the card, no failure
};

// A card shown as a failure: a failed, killed or stopped job, or a file
// that could not be read, drawn or written.
bool Failed(const Entry& e) { return e.status > 0 || e.signal > 0 || e.timed_out || !e.problem.empty(); }

// The job of a joblog line: the folder it ran in and the name it gave.
bool JobOutput(const std::string& command, std::string& folder, std::string& name, const shell::TranslatorNames*& maker) {
  formats::joblog::JobCommand job;
  if (!formats::joblog::ParseJobCommand(
          command, {plot::kQuillanNames.ProgramName, raster::kMervaneNames.ProgramName}, job))
    return false;
  maker = job.program == plot::kQuillanNames.ProgramName ? &plot::kQuillanNames : &raster::kMervaneNames;
  folder = job.folder;
  name = job.name;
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
    // Where the jobs ran: given, or the joblog's own folder.
    std::string base = joblog_dir.empty() ? ParentOf(joblog) : joblog_dir;
    std::string text;
    bool cut = false;
    for (long long number = 1; ReadBoundedLine(in, text, cut); ++number) {
      if (number == 1 && text.rfind("Seq\t", 0) == 0) continue;  // the header
      if (number == 1 && from_folder[f]) break;  // no joblog
      if (!text.empty() && text.back() == '\r') text.pop_back();
      JoblogLine line;
      std::string wrong;
      if (cut) wrong = "it is longer than " + std::to_string(kMaxJoblogLine) + " bytes";
      if (!wrong.empty() || !ParseJoblogLine(text, line, wrong)) {
        warnings.push_back(joblog + ":" + std::to_string(number) + ": passed over: " + wrong);
        continue;
      }
      std::string folder, name;
      const shell::TranslatorNames* maker = nullptr;
      if (!JobOutput(line.command, folder, name, maker)) continue;  // no translator's job
      // The output's name as the translator makes it from its argument.
      std::string output_name;
      shell::AppendBaseName(name, output_name);
      output_name += maker->OutputExt;
      std::string output = Normal(Join(folder, output_name));
      std::string absolute = IsAbsolute(output) ? output : Absolute(Join(base.empty() ? "." : base, output));
      if (absolute.compare(0, top.size() + 1, top + "/") != 0) {
        ++outside;
        continue;
      }
      Job& job = statuses[absolute.substr(top.size() + 1)];
      job.status = line.exit_value;
      job.signal = line.signal;
      job.maker = maker;
      ++job.tries;
    }
  }
  if (outside > 0)
    warnings.push_back(std::to_string(outside) + " job" + (outside == 1 ? "" : "s") + " of the joblog" +
                       (joblogs.size() == 1 ? "" : "s") + " made no output under " + dir + ": not shown");
  return statuses;
}

// Every file under `top` (links taken as what they point to), depth
// first, each folder's entries in the order the host gives them; the
// folder `skip` left out. `each` has the folder's path from `top` and its
// listing, for the entries' siblings.
// A subfolder that cannot be read goes to `unreadable` with its code.
// A link to a folder is walked only when `follow_links` asks for it, and
// a folder already walked (a link back up) is not walked again; `real` is
// the folder's path with its links followed.
void Walk(const std::string& top, const std::string& relative, const std::string& skip, bool follow_links,
          const std::string& real, std::set<std::string>& walked,
          const std::function<void(const std::string&, const platform::FolderEntry&,
                                   const std::vector<platform::FolderEntry>&)>& each,
          const std::function<void(const std::string&, int)>& unreadable) {
  std::vector<platform::FolderEntry> listing;
  const std::string here = relative.empty() ? top : Join(top, relative);
  if (int code = platform::ListFolder(here, listing)) {
    unreadable(relative, code);
    return;
  }
  walked.insert(real);
  for (const platform::FolderEntry& entry : listing) {
    std::string path = Join(relative, entry.name);
    if (path == skip) continue;
    each(relative, entry, listing);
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

}  // namespace

std::string StatusMessage(int status, const shell::TranslatorNames& maker) {
  return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(status), maker.OwnOutcomes));
}

IndexResult WriteIndex(const std::string& dir, const std::vector<std::string>& joblogs, const std::string& joblog_dir,
                       bool follow_links, int threads, const std::function<void(int, int)>& progress) {
  IndexResult result;
  const std::string cache_name = ".qmview";
  const std::string cache = Join(dir, cache_name);
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> by_path;
  // Nothing is made before the folder, the joblogs and their folder are
  // known to be there: the walk and the joblogs' reading make nothing.
  if (!joblog_dir.empty()) {
    std::vector<platform::FolderEntry> listing;
    if (int code = platform::ListFolder(joblog_dir, listing)) {
      result.error = "the joblog's folder " + joblog_dir + " cannot be read: " + Reason(code);
      return result;
    }
  }
  const std::string real_top = RealPathOf(dir);
  std::set<std::string> walked;
  Walk(dir, "", cache_name, follow_links, real_top, walked, [&](const std::string& folder, const platform::FolderEntry& file,
                                const std::vector<platform::FolderEntry>& siblings) {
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
      entries.push_back(entry);
      return;
    }
    if (file.kind != platform::host::EntryKind::File) {
      // A FIFO, a device, a socket, a link that leads nowhere: listed, not read.
      entry.exists = true;
      entry.regular = false;
      entry.problem = "not a regular file";
      ++result.unreadable;
      entries.push_back(entry);
      return;
    }
    entry.exists = true;
    entry.size = static_cast<std::uintmax_t>(file.size);
    // The input beside it, whatever the case of its name.
    const std::string wanted = Lower(Stem(file.name)) + Lower(maker->InputExt);
    for (const platform::FolderEntry& sibling : siblings)
      if (Lower(sibling.name) == wanted) entry.source = Join(folder, sibling.name);
    by_path[entry.relative] = entries.size();
    entries.push_back(entry);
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
    ++result.unreadable;
    entries.push_back(entry);
  });
  if (!result.error.empty()) return result;
  const std::map<std::string, Job> jobs = ReadJoblogs(dir, joblogs, joblog_dir, result.warnings, result.error);
  if (!result.error.empty()) return result;
  for (const auto& [output, job] : jobs) {
    auto found = by_path.find(output);
    Entry* entry = nullptr;
    if (found != by_path.end()) {
      entry = &entries[found->second];
    } else {
      entries.push_back(Entry{});
      entry = &entries.back();
      entry->relative = output;
      entry->maker = job.maker;
    }
    entry->timed_out = job.status < 0;
    entry->status = job.status;
    entry->signal = job.signal;
    entry->tries = job.tries;
  }
  // From here every name is a listed one or the page's own: taken exactly.
  struct ExactNames {
    ExactNames() { platform::host::TakeNamesExactly(true); }
    ~ExactNames() { platform::host::TakeNamesExactly(false); }
  } exact_names;
  // The page's own folders: real folders of this user's own, made without
  // following a link; each file in them is written whole or not at all.
  for (const std::string& folder : {cache, Join(cache, "thumbs"), Join(cache, "full")})
    if (int code = platform::host::MakeFolder(folder)) {
      result.error = folder + (code == platform::io::kAccessDenied ? " is not a folder of this user's own"
                                                                   : " cannot be made: " + Reason(code));
      return result;
    }
  // Each file is drawn by one of `jobs` threads, into files of its own;
  // the count of failures and the progress are shared.
  int done = 0;
  std::atomic<int> unreadable = 0;
  std::mutex progress_lock;
  auto advance = [&] {
    std::lock_guard<std::mutex> hold(progress_lock);
    progress(++done, static_cast<int>(entries.size()));
  };
  platform::ForEachOnCores(entries.size(), threads, [&](std::size_t i) {
    Entry& entry = entries[i];
    if (entry.exists && entry.regular) {
      bool metafile = entry.maker == &plot::kQuillanNames;
      std::string id = std::to_string(i);
      auto problem = [&](const std::string& what) {
        if (entry.problem.empty()) ++unreadable, entry.problem = what;
      };
      platform::InputFileStream in;
      if (int code = in.OpenRegular(Join(dir, entry.relative))) {
        problem(Reason(code));
        advance();
        return;
      }
      // One reading of the file makes both its drawing and its thumbnail.
      Picture picture;
      std::string error;
      entry.full = ".qmview/full/" + id + (metafile ? ".svg" : ".png");
      platform::OutputFileStream out;
      const int created = out.CreateReplacing(Join(dir, entry.full));
      if (created != 0) problem("its drawing could not be written: " + Reason(created));
      bool drawn = false;
      if (metafile) {
        SvgCanvas svg(out);
        ThumbnailCanvas small(picture);
        DrawResult r = DrawMetafile(in, OptionsFor(Join(dir, entry.relative)), {&svg, &small});
        drawn = r.ok;
        error = r.error;
      } else {
        PcxInfo info;
        std::unique_ptr<PngWriter> png;
        ImageThumbnail small(picture);
        drawn = ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
          if (!png) png = std::make_unique<PngWriter>(out, info.format);
          png->Row(samples);
          small.Row(info, samples);
        });
        if (png) png->Finish();
        if (!info.notes.empty() && entry.note.empty()) entry.note = info.notes.front();
      }
      if (int code = in.failure()) problem("could not be read: " + Reason(code));
      if (!drawn) problem(error);
      // The drawing first: its temporary file, whole or removed, no longer
      // takes room the thumbnail may need.
      if (picture.width == 0) {
        // Nothing was drawn: no drawing to click.
        out.Abandon();
        entry.full.clear();
      } else if (created == 0) {
        if (int code = out.Commit()) {
          problem("its drawing could not be written: " + Reason(code));
          entry.full.clear();
        }
      }
      if (picture.width > 0) {
        entry.thumbnail = ".qmview/thumbs/" + id + ".png";
        if (int code = WritePicture(Join(dir, entry.thumbnail), picture)) {
          problem("its thumbnail could not be written: " + Reason(code));
          entry.thumbnail.clear();
        }
      }
    }
    advance();
  }, [] { return platform::StopSignal() != 0; });
  result.unreadable += unreadable;
  if (platform::StopSignal() != 0) return result;  // the process ends as the signal would
  // The header counts what the cards show as failures, whatever the cause.
  for (const Entry& entry : entries)
    if (Failed(entry)) ++result.failures;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool fa = Failed(a), fb = Failed(b);
    if (fa != fb) return fa;
    return PathBefore(a.relative, b.relative);
  });
  result.files = static_cast<int>(entries.size());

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
</style></head><body>
<h1>)" << Html(NameOf(Normal(dir))) << "</h1>\n<p>" << result.files << " files, " << result.failures
       << R"( failed.
<label>Show <select id="filter"><option value="all">every status</option><option value="failed">failures only</option>
<option value="0">status 0 only</option></select></label></p>
<div id="grid">
)";
  for (const Entry& entry : entries) {
    bool failed = Failed(entry);
    html << "<div class=\"file" << (failed ? " failed" : "") << "\" data-status=\"" << entry.status << "\">";
    if (!entry.thumbnail.empty()) {
      // The thumbnail opens the drawing, where there is one.
      if (!entry.full.empty()) html << "<a href=\"" << Href(entry.full) << "\">";
      html << "<img loading=\"lazy\" alt=\"" << Html(entry.relative) << "\" src=\"" << Href(entry.thumbnail) << "\">";
      if (!entry.full.empty()) html << "</a>";
    }
    html << "<div class=\"path\">" << Html(entry.relative) << "</div>";
    if (entry.exists && entry.regular) html << "<div>" << entry.size << " bytes</div>";
    else if (entry.exists) html << "<div>not a file</div>";
    else html << "<div>no output</div>";
    if (!entry.source.empty()) html << "<div>from " << Html(entry.source) << "</div>";
    if (entry.timed_out)
      html << "<div class=\"status\">not run to its end (Exitval -1: a --timeout)"
           << (entry.signal > 0 ? ", stopped by " + SignalName(entry.signal) : std::string()) << "</div>";
    else if (entry.signal > 0)
      html << "<div class=\"status\">killed by " << SignalName(entry.signal) << "</div>";
    else if (entry.status >= 0)
      html << "<div class=\"status\">status " << entry.status << ": " << Html(StatusMessage(entry.status, *entry.maker)) << "</div>";
    if (entry.tries > 1) html << "<div>after " << entry.tries << " tries</div>";
    if (!entry.problem.empty()) html << "<div class=\"status\">" << Html(entry.problem) << "</div>";
    if (!entry.note.empty()) html << "<div>" << Html(entry.note) << "</div>";
    html << "</div>\n";
  }
  html << R"(</div>
<script>
document.getElementById('filter').addEventListener('change', function () {
  var want = this.value;
  document.querySelectorAll('.file').forEach(function (f) {
    var s = parseInt(f.dataset.status, 10), failed = f.classList.contains('failed');
    f.style.display = want === 'all' || (want === 'failed' && failed) || (want === '0' && s === 0) ? '' : 'none';
  });
});
</script>
</body></html>
)";
  if (html_created != 0) {
    result.error = "index.html could not be written: " + Reason(html_created);
  } else if (int code = html.Commit()) {
    result.error = "index.html could not be written: " + Reason(code);
  }
  return result;
}

}  // namespace view
