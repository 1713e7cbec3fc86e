/*
 * Settles what the joblogs' record of a card comes to and puts it in words. LoggedOf reduces the
 * outcome, exit value, signal, host and presence of the output to one value, and Failed, StatusKey
 * and CardLines each ask it anew, so a card's colour, group and lines rest on the same decision.
 * Nothing is stored between calls: the entry must have its job and its problem filled in before
 * these are asked, or the answers will differ later.
 */
#include "view/index_card.h"

#include "view/index_page.h"

namespace view::index {

using formats::joblog::SignalName;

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
      // A record alone is not enough: with the output gone, a kept or a finished job counts as not
      // converted.
      return e.exists ? Logged::kKept : Logged::kNotConverted;
    case Outcome::Done:
      return e.exists ? Logged::kConverted : Logged::kNotConverted;
    case Outcome::Failed:
    case Outcome::Stopped:
      break;
  }
  // Tested before the signal, so exit value -1 with signal 15 is a timeout, not a kill; CardLines
  // then names the signal on the same line.
  if (job.exit_value < 0) return Logged::kTimedOut;
  if (job.signal > 0) return Logged::kKilled;
  // 255 from host "box" is a lost connection; 255 with no host or with ":", parallel's name for
  // the local machine, stays an ordinary status.
  if (job.exit_value == kSshFailed && !job.host.empty() && job.host != ":") return Logged::kRemoteLost;
  return Logged::kStatus;
}

bool Failed(const Entry& e) {
  const Logged logged = LoggedOf(e);
  // A problem fails the card whatever its record says, and is the one way a card without a record
  // can fail.
  return (logged != Logged::kNone && logged != Logged::kConverted && logged != Logged::kKept) || !e.problem.empty();
}


std::string StatusKey(const Entry& e) {
  const formats::joblog::FileOutcome& job = e.job;
  switch (LoggedOf(e)) {
    case Logged::kTimedOut: return "not run to its end";
    case Logged::kKilled: return "killed by " + SignalName(job.signal);
    case Logged::kRemoteLost: return "remote run lost";
    case Logged::kUnfinished: return "stopped before its end";
    case Logged::kNotConverted: return "not converted";
    case Logged::kKept: return "kept";
    // The status wins over a problem here: a file with status 0 that could not be drawn is grouped
    // under "status 0", though Failed is true for it.
    case Logged::kConverted:
    case Logged::kStatus: return "status " + std::to_string(job.exit_value);
    case Logged::kNone: break;
  }
  if (!e.problem.empty()) return "not drawn";
  return "no status";
}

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
      // Done and kept jobs whose output is missing arrive here too, and only a NotConverted
      // outcome has the batch's reason to show.
      lines.emplace_back(true, "not converted: " + (job.outcome == formats::joblog::Outcome::NotConverted
                                                        ? (job.reason.empty() ? std::string("the batch gives no reason") : job.reason)
                                                        : std::string("the joblog has its job, but no output is there")));
      break;
    case Logged::kKept:
      lines.emplace_back(false, "its output existed and was kept: not converted by the batch");
      break;
    case Logged::kConverted:
    case Logged::kStatus:
      // The maker is dereferenced, so an entry with a record must have one set.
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


}  // namespace view::index
