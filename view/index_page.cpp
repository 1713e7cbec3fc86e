#include "view/index_page.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/translator_names.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"
#include "view/thumbnail.h"

namespace view {
namespace fs = std::filesystem;
namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The translator that makes a file of this extension, as the index finds
// it: nullptr for neither.
const shell::TranslatorNames* MakerOf(const std::string& lower_ext) {
  for (const shell::TranslatorNames* names : {&plot::kQuillanNames, &raster::kMervaneNames})
    if (lower_ext == Lower(names->OutputExt)) return names;
  return nullptr;
}

std::string Html(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A path in the page's folder as a link: each part escaped for a URL.
std::string Href(const fs::path& relative) {
  std::string out;
  for (char ch : relative.generic_string()) {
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
  const shell::TranslatorNames* maker = nullptr;
};

struct Entry {
  fs::path relative;       // of the output, from DIR
  bool exists = false;
  std::uintmax_t size = 0;
  std::string source;      // the input beside it, if there is one
  int status = -1;         // from the joblog; -1 when it has none
  const shell::TranslatorNames* maker = nullptr;  // the translator that makes it
  std::string thumbnail;   // relative path of its PNG, empty when it could not be drawn
  std::string full;        // relative path of the full drawing
  std::string problem;
};

// The job of a joblog line: the folder it ran in and the name it gave.
bool JobOutput(const std::string& command, fs::path& folder, std::string& name, const shell::TranslatorNames*& maker) {
  // As the README's recipe runs them: cd FOLDER && [printf y |] PROGRAM NAME ...
  std::istringstream words(command);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    std::string program = fs::path(w[i]).filename().string();
    maker = program == plot::kQuillanNames.ProgramName    ? &plot::kQuillanNames
            : program == raster::kMervaneNames.ProgramName ? &raster::kMervaneNames
                                                           : nullptr;
    if (maker != nullptr) {
      name = w[i + 1];
      if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"')) name = name.substr(1, name.size() - 2);
      folder = w.size() > 1 && w[0] == "cd" ? fs::path(w[1]) : fs::path();
      return true;
    }
  }
  return false;
}

std::map<fs::path, Job> ReadJoblog(const fs::path& dir, const fs::path& joblog) {
  std::map<fs::path, Job> statuses;
  std::ifstream in(joblog);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::string column;
    std::istringstream fields(line);
    while (std::getline(fields, column, '\t')) columns.push_back(column);
    if (columns.size() < 9) continue;
    fs::path folder;
    std::string name;
    const shell::TranslatorNames* maker = nullptr;
    if (!JobOutput(columns[8], folder, name, maker)) continue;
    // The output's name as the translator makes it from its argument.
    std::string output_name;
    shell::AppendBaseName(name, output_name);
    output_name += maker->OutputExt;
    fs::path output = (folder / output_name).lexically_normal();
    fs::path base = joblog.has_parent_path() ? joblog.parent_path() : fs::path(".");
    fs::path absolute = output.is_absolute() ? output : (base / output);
    std::error_code ignored;
    fs::path relative = fs::relative(fs::weakly_canonical(absolute, ignored), fs::weakly_canonical(dir, ignored), ignored);
    statuses[relative.empty() ? output : relative] = Job{std::stoi(columns[6]), maker};
  }
  return statuses;
}

}  // namespace

std::string StatusMessage(int status, const shell::TranslatorNames& maker) {
  return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(status), maker.OwnOutcomes));
}

IndexResult WriteIndex(const fs::path& dir, const fs::path& joblog, const std::function<void(int, int)>& progress) {
  IndexResult result;
  std::error_code e;
  const fs::path cache = dir / ".qmview";
  std::vector<Entry> entries;
  std::map<fs::path, std::size_t> by_path;
  std::map<fs::path, std::map<std::string, fs::path>> sources;  // folder: its entries by lower-case name
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, e), end; it != end;
       it.increment(e)) {
    if (e) break;
    if (it->path() == cache) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(e)) continue;
    std::string ext = Lower(it->path().extension().string());
    const shell::TranslatorNames* maker = MakerOf(ext);
    if (maker == nullptr) continue;
    Entry entry;
    entry.maker = maker;
    entry.relative = fs::relative(it->path(), dir, e);
    entry.exists = true;
    entry.size = it->file_size(e);
    // The input beside it: each folder is listed once, by lower-case name.
    const fs::path folder = it->path().parent_path();
    auto listed = sources.find(folder);
    if (listed == sources.end()) {
      listed = sources.emplace(folder, std::map<std::string, fs::path>{}).first;
      for (const auto& sibling : fs::directory_iterator(folder, e))
        listed->second[Lower(sibling.path().filename().string())] = sibling.path();
    }
    auto source = listed->second.find(Lower(it->path().stem().string()) + Lower(maker->InputExt));
    if (source != listed->second.end()) entry.source = fs::relative(source->second, dir, e).generic_string();
    by_path[entry.relative.lexically_normal()] = entries.size();
    entries.push_back(entry);
  }
  if (!joblog.empty()) {
    for (auto [output, job] : ReadJoblog(dir, joblog)) {
      auto found = by_path.find(output.lexically_normal());
      if (found != by_path.end()) {
        entries[found->second].status = job.status;
      } else {
        Entry missing;
        missing.relative = output;
        missing.status = job.status;
        missing.maker = job.maker;
        entries.push_back(missing);
      }
    }
  }
  fs::create_directories(cache / "thumbs", e);
  fs::create_directories(cache / "full", e);
  int done = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.exists) {
      bool metafile = entry.maker == &plot::kQuillanNames;
      std::string id = std::to_string(i);
      std::ifstream in(dir / entry.relative, std::ios::binary);
      Picture picture;
      std::string error;
      bool drawn = metafile ? MetafileThumbnail(in, picture, error) : ImageThumbnail(in, picture, error);
      if (picture.width > 0) {
        entry.thumbnail = ".qmview/thumbs/" + id + ".png";
        std::ofstream out(dir / entry.thumbnail, std::ios::binary);
        PngWriter png(out, picture.width, picture.height);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
        for (int y = 0; y < picture.height; ++y) {
          std::copy_n(picture.rgb.begin() + static_cast<std::ptrdiff_t>(row.size()) * y, row.size(), row.begin());
          png.Row(row);
        }
        png.Finish();
      }
      if (!drawn) {
        entry.problem = error;
        ++result.unreadable;
      }
      // The full drawing, for a click.
      std::ifstream again(dir / entry.relative, std::ios::binary);
      entry.full = ".qmview/full/" + id + (metafile ? ".svg" : ".png");
      std::ofstream out(dir / entry.full, std::ios::binary);
      if (metafile) {
        WriteSvg(again, out);
      } else {
        PcxInfo info;
        std::unique_ptr<PngWriter> png;
        std::string ignored;
        ReadPcx(again, info, ignored, [&](const std::vector<std::uint8_t>& rgb) {
          if (!png) png = std::make_unique<PngWriter>(out, info.width, info.rows);
          png->Row(rgb);
        });
        if (png) png->Finish();
      }
    }
    if (entry.status > 0) ++result.failures;
    progress(++done, static_cast<int>(entries.size()));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool fa = a.status > 0 || !a.problem.empty(), fb = b.status > 0 || !b.problem.empty();
    if (fa != fb) return fa;
    return a.relative < b.relative;
  });
  result.files = static_cast<int>(entries.size());

  std::ofstream html(dir / "index.html", std::ios::binary);
  html << R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>qmview: )" << Html(dir.filename().string()) << R"(</title>
<style>
body { font-family: sans-serif; margin: 1em; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 12px; }
.file { border: 1px solid #ccc; padding: 6px; font-size: 12px; word-break: break-all; }
.file.failed { border-color: #c00; background: #fee; }
.file img { width: 160px; height: 160px; object-fit: contain; background: white; border: 1px solid #eee; display: block; }
.status { font-weight: bold; }
</style></head><body>
<h1>)" << Html(dir.filename().string()) << "</h1>\n<p>" << result.files << " files, " << result.failures
       << R"( failed.
<label>Show <select id="filter"><option value="all">every status</option><option value="failed">failures only</option>
<option value="0">status 0 only</option></select></label></p>
<div id="grid">
)";
  for (const Entry& entry : entries) {
    bool failed = entry.status > 0 || !entry.problem.empty();
    html << "<div class=\"file" << (failed ? " failed" : "") << "\" data-status=\"" << entry.status << "\">";
    if (!entry.thumbnail.empty())
      html << "<a href=\"" << Href(entry.full) << "\"><img loading=\"lazy\" alt=\"" << Html(entry.relative.generic_string())
           << "\" src=\"" << Href(entry.thumbnail) << "\"></a>";
    html << "<div class=\"path\">" << Html(entry.relative.generic_string()) << "</div>";
    if (entry.exists) html << "<div>" << entry.size << " bytes</div>";
    else html << "<div>no output</div>";
    if (!entry.source.empty()) html << "<div>from " << Html(entry.source) << "</div>";
    if (entry.status >= 0)
      html << "<div class=\"status\">status " << entry.status << ": " << Html(StatusMessage(entry.status, *entry.maker)) << "</div>";
    if (!entry.problem.empty()) html << "<div class=\"status\">" << Html(entry.problem) << "</div>";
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
  if (!html) result.error = "index.html could not be written";
  return result;
}

}  // namespace view
