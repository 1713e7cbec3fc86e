// A fresh directory under /tmp, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Owns its directory for as long as it lives. Copying is deleted because two owners would both
// remove the same tree.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // An absolute name would replace the directory's path instead of extending it, so names must be
  // relative.
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  void Write(std::string_view name, const Bytes& bytes) const;
  // Stores the characters alone, with no terminator: "keep" gives four bytes.
  void Write(std::string_view name, std::string_view text) const;
  Bytes Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace testing_support
