// A folder's entries as a list, for qmview's walk of a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform {

struct FolderEntry {
  std::string name;
  host::EntryKind kind = host::EntryKind::Other;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  bool link = false;
};

// The entries of a folder, or the failure model's code when it cannot be
// read.
inline int ListFolder(std::string_view name, std::vector<FolderEntry>& entries, bool details = true) {
  entries.clear();
  return host::ListFolder(
      name,
      [](void* context, std::string_view entry, host::EntryKind kind, std::int64_t size, std::int64_t modified,
         bool link) {
        static_cast<std::vector<FolderEntry>*>(context)->push_back({std::string(entry), kind, size, modified, link});
      },
      &entries, details);
}

}  // namespace platform
