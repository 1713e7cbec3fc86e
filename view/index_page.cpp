#include "view/index_page.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "platform/streams.h"
#include "platform/workers.h"
#include "plot/quillan_names.h"
#include "shell/outcomes.h"
#include "view/drawing_cache.h"
#include "view/index_card.h"
#include "view/index_html.h"
#include "view/job_statuses.h"
#include "view/names.h"
#include "view/tree_walk.h"

// The index as a sequence of stages: the joblogs read into each file's
// outcome (job_statuses), the walk of DIR (tree_walk), each file drawn
// into the cache or kept from it (drawing_cache), and the page
// (index_html, its script index_page.js).
namespace view {
namespace {

using namespace index;
using platform::paths::Extension;
using platform::paths::Stem;

constexpr std::size_t kBatchSize = 4096;  // cards drawn at once, then written out

// The error of a folder that cannot be read; empty when it can.
std::string Unreadable(const std::string& folder) {
  std::vector<platform::FolderEntry> listing;
  const int code = platform::ListFolder(folder, listing);
  return code == 0 ? std::string() : Reason(code);
}

// Every file under DIR and every job whose output is not there, as a
// card: drawn (or kept from an earlier run), tallied in `result` and
// `page`, its data added to `lists`, a batch at a time; the cache's files
// that the cards name added to `used`.
void CollectCards(const std::string& dir, std::map<std::string, Job>& jobs, bool follow_links, int threads,
                  const std::function<void(int, int)>& progress, Lists& lists, IndexResult& result,
                  PageContent& page, NameSet& used) {
  // The cards are made as the walk finds their files, a batch at a time,
  // and their data goes to two lists on the disk, the failures' and the
  // others', which the page's data is made of once all are known: what is
  // held is a batch, the first page and the joblogs' jobs.
  std::vector<Entry> batch;
  const NameSet present = PageFiles(dir);  // the page's own files from earlier runs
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
      ++page.by_status[StatusKey(entry)];
      for (const std::string* name : {&entry.thumbnail, &entry.full, &entry.kept_note})
        if (!name->empty()) used.push_back(NameHash(*name));
      lists.Add(failed, CardData(entry));
      std::vector<Entry>& first = failed ? page.first_failed : page.first_fine;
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
  Walk(dir, "", std::string(kCacheName), follow_links, real_top, walked, [&](const std::string& folder, const platform::FolderEntry& file,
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
}

}  // namespace

std::string StatusMessage(int status, const shell::TranslatorNames& maker) {
  return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(status), maker.OwnOutcomes));
}

IndexResult WriteIndex(const std::string& dir, const std::vector<std::string>& joblogs, const std::string& joblog_dir,
                       bool follow_links, int threads, const std::function<void(int, int)>& progress,
                       const std::function<void()>& waiting) {
  IndexResult result;
  // Nothing is made before the folder, the joblogs and their folder are
  // known to be there.
  if (std::string why; !joblog_dir.empty() && !(why = Unreadable(joblog_dir)).empty()) {
    result.error = "the joblog's folder " + joblog_dir + " cannot be read: " + why;
    return result;
  }
  if (std::string why = Unreadable(dir); !why.empty()) {
    result.error = "cannot be read: " + why;
    return result;
  }
  std::map<std::string, Job> jobs = ReadJoblogs(dir, joblogs, joblog_dir, result.warnings, result.error);
  if (!result.error.empty()) return result;
  // From here every name is a listed one or the page's own: taken exactly.
  struct ExactNames {
    ExactNames() { platform::host::TakeNamesExactly(true); }
    ~ExactNames() { platform::host::TakeNamesExactly(false); }
  } exact_names;
  platform::FileHandle lock = -1;
  if (!OpenCache(dir, waiting, lock, result.error)) return result;
  struct Unlock {
    platform::FileHandle handle;
    ~Unlock() { platform::host::Close(handle); }
  } unlock{lock};
  RemoveLeftovers(dir);

  // The cards' data goes to two lists on the disk, the failures' and the
  // others', which the page's data is made of once all are known.
  Lists lists(dir);
  if (int code = lists.Open()) {
    result.error = "its lists could not be written: " + Reason(code);
    return result;
  }
  PageContent page;
  NameSet used;  // the page's own files that a card names
  CollectCards(dir, jobs, follow_links, threads, progress, lists, result, page, used);
  if (platform::StopSignal() != 0 || !result.error.empty()) {
    lists.Remove();
    return result;  // the process ends as the signal would
  }

  // Every card's data, the failures first, a part of kCardsAPart cards a
  // file, which the page loads as scripts (a page opened from the disk may
  // load no other files).
    if (int code = lists.WriteParts(page.parts)) {
    result.error = "the page's data could not be written: " + Reason(code);
    return result;
  }
  for (const std::string& part : page.parts) used.push_back(NameHash(part));
  RemoveUnused(dir, used);
  result.error = WritePage(dir, result, page);
  return result;
}

}  // namespace view
