// One static page, DIR/index.html, of every metafile and image under DIR
// (.GEM and .PCX, whatever the case): a grid of thumbnails with each
// file's path, size and source file, and, from the joblog of a batch,
// each job's exit status and its message, the failures first, and a
// filter by status. Thumbnails and full drawings go to DIR/.qmview/.
#pragma once

#include <functional>
#include <string>

#include "shell/translator_names.h"

namespace view {

struct IndexResult {
  int files = 0, failures = 0;
  std::string error;  // when the page could not be written
  int unreadable = 0;  // files that could not be drawn
};

IndexResult WriteIndex(const std::string& dir, const std::string& joblog,
                       const std::function<void(int done, int total)>& progress);

// The message of a translator's outcomes for an exit status.
std::string StatusMessage(int status, const shell::TranslatorNames& maker);

}  // namespace view
