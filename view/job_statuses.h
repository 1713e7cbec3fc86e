// The joblogs of the batch that made DIR's files, read into each file's
// outcome.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "formats/joblog.h"
#include "shell/translator_names.h"

namespace view::index {

// A file's records in the joblogs, folded as the batch folds them, and the
// translator its jobs ran.
struct Job {
  formats::joblog::FileOutcome file;
  const shell::TranslatorNames* maker = nullptr;
};

// The joblogs' jobs by their output's path from `dir`, each job's latest
// line winning. Lines that are not a job's are said once each in
// `warnings`, with the file and the line's number; a joblog that cannot
// be opened is the `error`, and nothing is read.
std::map<std::string, Job> ReadJoblogs(const std::string& dir, const std::vector<std::string>& joblogs,
                                       const std::string& joblog_dir, std::vector<std::string>& warnings,
                                       std::string& error);

}  // namespace view::index
