#include "view/tree_walk.h"

#include <algorithm>
#include <array>

#include "platform/host.h"
#include "platform/paths.h"
#include "view/names.h"

namespace view::index {
std::string RealPathOf(const std::string& path) {
  std::array<char, 4096> real{};
  return std::string(real.data(), platform::host::RealPath(path, real.data(), real.size()));
}

// Whether `path` (real) lies inside the folder `top` (real).
bool Inside(const std::string& path, const std::string& top) {
  return !path.empty() && !top.empty() && path.compare(0, top.size() + 1, top + "/") == 0;
}

void Walk(const std::string& top, const std::string& relative, const std::string& skip, bool follow_links,
          const std::string& real, std::set<std::string>& walked,
          const std::function<void(const std::string&, const platform::FolderEntry&,
                                   const std::vector<platform::FolderEntry>&, const Siblings&)>& each,
          const std::function<void(const std::string&, int)>& unreadable) {
  std::vector<platform::FolderEntry> listing;
  const std::string here = relative.empty() ? top : Join(top, relative);
  if (int code = platform::ListFolder(here, listing)) {
    unreadable(relative, code);
    return;
  }
  walked.insert(real);
  // In the order of their names, so that the cards come in the order of
  // their paths (a / before any other character).
  std::sort(listing.begin(), listing.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
  // Each entry by its name in lower case, for the files beside a file: of
  // several, the first in byte order.
  Siblings siblings;
  for (std::size_t i = listing.size(); i-- > 0;) siblings[Lower(listing[i].name)] = i;
  for (const platform::FolderEntry& entry : listing) {
    std::string path = Join(relative, entry.name);
    if (path == skip) continue;
    each(relative, entry, listing, siblings);
    if (entry.kind != platform::host::EntryKind::Folder || (entry.link && !follow_links)) continue;
    const std::string real_child = RealPathOf(Join(top, path));
    if (walked.count(real_child) != 0) continue;
    Walk(top, path, skip, follow_links, real_child, walked, each, unreadable);
  }
}

}  // namespace view::index
