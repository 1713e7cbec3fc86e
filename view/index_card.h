// A card of the index: one file under DIR (or one job whose output is not
// there), what the joblogs say of it, and what the card says.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/joblog.h"
#include "shell/translator_names.h"

namespace view::index {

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


Logged LoggedOf(const Entry& e);

// A card shown as a failure: a failed, killed, stopped or unfinished job,
// a file not converted, or a file that could not be read, drawn or
// written.
bool Failed(const Entry& e);

// The group of a card in the page's summary and filter.
std::string StatusKey(const Entry& e);

// The lines of a card under its path: bold ones say what went wrong.
std::vector<std::pair<bool, std::string>> CardLines(const Entry& entry);

}  // namespace view::index
