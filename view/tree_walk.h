// The index's walk of DIR: every file under it, in the order of their
// paths, with the files beside each.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/folders.h"
#include "platform/paths.h"

namespace view::index {

// The page's paths are its links too: joined with '/', which every host
// takes; what else separates a path's parts is the host's rule.
inline std::string Join(const std::string& folder, const std::string& name) {
  return platform::paths::JoinPortable(folder, name);
}

// The path with every link followed; empty when it leads nowhere.
std::string RealPathOf(const std::string& path);

// Whether `path` (real) lies inside the folder `top` (real).
bool Inside(const std::string& path, const std::string& top);

using Siblings = std::unordered_map<std::string, std::size_t>;

// Every file under `top` (links taken as what they point to), depth
// first, each folder's entries in the order of their names; the
// folder `skip` left out. `each` has the folder's path from `top` and its
// listing, for the entries' siblings.
// A subfolder that cannot be read goes to `unreadable` with its code.
// A link to a folder is walked only when `follow_links` asks for it, and
// a folder already walked (a link back up) is not walked again; `real` is
// the folder's path with its links followed.
void Walk(const std::string& top, const std::string& relative, const std::string& skip, bool follow_links,
          const std::string& real, std::set<std::string>& walked,
          const std::function<void(const std::string&, const platform::FolderEntry&,
                                   const std::vector<platform::FolderEntry>&, const Siblings&)>& each,
          const std::function<void(const std::string&, int)>& unreadable);

}  // namespace view::index
