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
  bool link = false;
};

// The entries of a folder, or the failure model's code when it cannot be
// read.
inline int ListFolder(std::string_view name, std::vector<FolderEntry>& entries) {
  entries.clear();
  return host::ListFolder(
      name,
      [](void* context, std::string_view entry, host::EntryKind kind, std::int64_t size, bool link) {
        static_cast<std::vector<FolderEntry>*>(context)->push_back({std::string(entry), kind, size, link});
      },
      &entries);
}

}  // namespace platform
