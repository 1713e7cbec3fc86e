#include "view/job_statuses.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "view/names.h"
#include "view/tree_walk.h"

namespace view::index {
namespace {

using formats::joblog::JoblogLine;
using formats::joblog::kMaxJoblogLine;
using formats::joblog::ReadBoundedLine;
using platform::paths::Absolute;
using platform::paths::IsAbsolute;
using platform::paths::Normal;
using platform::paths::ParentOf;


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


}  // namespace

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

}  // namespace view::index
