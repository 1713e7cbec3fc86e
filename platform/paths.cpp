/*
 * Splits, joins and normalises paths as text alone; the host is asked only for its separators, for
 * what counts as absolute and for the current folder. The splitting functions all cut at the last
 * separator, and an extension is sought only in the part after it. A relative path is made
 * absolute by putting it after the current folder and normalising the result. That folder is the
 * only state kept between calls.
 */
#include "platform/paths.h"

#include <array>
#include <vector>

#include "platform/host.h"

namespace platform::paths {
namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of(host::PathSeparators()); }

// The position of the last part's extension's dot; npos for none.
std::size_t ExtensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

bool IsSeparator(char c) { return host::PathSeparators().find(c) != std::string_view::npos; }

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // The test for empty comes first because back() on an empty string is undefined.
  if (!path.empty() && !IsSeparator(path.back())) path += host::PathSeparators().back();
  path.append(name);
  return path;
}

std::string JoinPortable(std::string_view folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  std::string path(folder);
  path += '/';
  path.append(name);
  return path;
}

std::string NameOf(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ParentOf(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut == 0 ? 1 : cut));
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view FolderOf(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string Extension(std::string_view path) {
  // Cutting to the last part first keeps a folder's dot out: "a.b/c" has no extension.
  const std::string name = NameOf(path);
  const std::size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string Stem(std::string_view path) {
  std::string name = NameOf(path);
  const std::size_t dot = ExtensionDot(name);
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

bool IsAbsolute(std::string_view path) { return host::IsAbsolutePath(path); }

std::string Normal(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  const bool absolute = IsAbsolute(path);
  std::string root;
  if (absolute && path.size() > 1 && path[1] == ':') root = path.substr(0, 2);  // a drive's letter
  for (char c : path.substr(root.size())) {
    if (IsSeparator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // No separator follows the last part, so the loop leaves it in `part`.
  parts.push_back(part);
  std::vector<std::string> kept;
  for (const std::string& p : parts) {
    if (p.empty() || p == ".") continue;
    // A .. removes the part kept before it, unless that is itself a .. that was kept. With nothing
    // to remove, a relative path keeps the .. and an absolute one drops it: "a/../../b" gives
    // "../b", an absolute "/../b" gives "/b".
    if (p == ".." && !kept.empty() && kept.back() != "..") kept.pop_back();
    else if (p != ".." || !absolute) kept.push_back(p);
  }
  std::string out = root + (absolute ? "/" : "");
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  return out.empty() ? "." : out;
}

std::string Absolute(std::string_view path) {
  if (IsAbsolute(path)) return Normal(path);
  static const std::string here = [] {
    std::array<char, 4096> folder{};
    return std::string(folder.data(), host::CurrentFolder(folder.data(), folder.size()));
  }();
  return Normal(here + "/" + std::string(path));
}

}  // namespace platform::paths
