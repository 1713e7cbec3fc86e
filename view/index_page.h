// One static page, DIR/index.html, of every metafile and image under DIR
// (.GEM and .PCX, whatever the case): a grid of thumbnails with each
// file's path, size and source file, and, from the joblog of a batch,
// each job's exit status and its message, the failures first, and a
// filter by status. Thumbnails and full drawings go to DIR/.qmview/.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/translator_names.h"

namespace view {

struct IndexResult {
  int files = 0, failures = 0;
  std::string error;  // when the page could not be written
  int unreadable = 0;  // files that could not be drawn
  // The first kNamedFailures of them, in the order of the cards: each
  // file's path (DIR's own joined before it) and what went wrong.
  static constexpr std::size_t kNamedFailures = 10;
  std::vector<std::pair<std::string, std::string>> unreadable_files;
  int kept = 0;        // files drawn before, unchanged since, not drawn again
  std::vector<std::string> warnings;  // joblog lines passed over, jobs that matched no file
};

// `joblogs`: GNU parallel's, in the order their lines count (a job's
// latest line wins); `joblog_dir`: the folder parallel ran in, which the
// jobs' folders are taken from (empty: each joblog's own folder).
// `follow_links`: links that lead out of DIR are read, and links to
// folders walked; otherwise such a file is listed, not read.
// `threads` draw the files at once.
// One index of a folder is written at a time: a run that finds another
// writing DIR's calls `waiting` once and waits for it to end (a break or
// a termination signal ends the wait).
IndexResult WriteIndex(const std::string& dir, const std::vector<std::string>& joblogs, const std::string& joblog_dir,
                       bool follow_links, int threads, const std::function<void(int done, int total)>& progress,
                       const std::function<void()>& waiting = [] {});

// The message of a translator's outcomes for an exit status.
std::string StatusMessage(int status, const shell::TranslatorNames& maker);

}  // namespace view
