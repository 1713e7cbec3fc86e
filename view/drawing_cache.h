// The index's drawing cache, DIR/.qmview/: each file's thumbnail, drawing
// and note under a name of its file's identity, kept while the file is
// unchanged; the page's data in parts; the lock of one run at a time. The
// only owner of that folder's layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/streams.h"
#include "view/index_card.h"

namespace view::index {

// The page, and the cache's folder beside it, in DIR.
inline constexpr std::string_view kPageName = "index.html";
inline constexpr std::string_view kCacheName = ".qmview";

// Makes the cache's folders (real folders of this user's own, made
// without following a link) and takes its lock, waiting (after calling
// `waiting`) for another run that holds it. False with `error` said, or
// with it empty when a signal ended the wait.
bool OpenCache(const std::string& dir, const std::function<void()>& waiting, platform::FileHandle& lock,
               std::string& error);

// FNV-1a, 64 bits.
std::uint64_t NameHash(const std::string& name);

// The page's own files, by their names' hashes, sorted: from the names
// of the folders' listings alone, one listing a folder.
using NameSet = std::vector<std::uint64_t>;
NameSet PageFiles(const std::string& dir);

// Files of the page's own folders that no card and no part of the data
// names any more: earlier runs' drawings of files since changed or gone.
void RemoveUnused(const std::string& dir, NameSet& used);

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
  int WriteParts(std::vector<std::string>& parts);
  void Remove();

 private:
  std::string Name(bool failed) const;
  std::string dir_;
  platform::OutputFileStream failed_, fine_;
};


// Draws one card's file: its thumbnail and its drawing, or keeps those
// of an earlier run when the file, its size, its time and the drawing's
// version are unchanged. The thumbnail is written last: with it (or the
// note where nothing could be drawn) the drawing is whole, and kept.
// `present`: the page's own files from earlier runs.
void DrawEntry(const std::string& dir, const NameSet& present, Entry& entry, std::atomic<int>& unreadable,
               std::atomic<int>& kept);

// What an earlier run left that no run will take up again: its lists, and
// the temporary files of a run killed as it wrote (a second signal, a
// SIGKILL, a power cut). Only the page's own names, only in its places.
void RemoveLeftovers(const std::string& dir);

}  // namespace view::index
