/*
 * Gives a test a directory of its own and moves whole files in and out of it as bytes. The
 * constructor creates the directory, the members join names to its path and pass them to the free
 * functions ReadFile and WriteFile, and the destructor removes the tree. Reading and writing
 * report failure by throwing.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, which
  // then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to every user, so that tests can run the programs unprivileged.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission taken away by a test before removing.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, const Bytes& bytes) const { WriteFile(path_ / name, bytes); }

void TempDir::Write(std::string_view name, std::string_view text) const {
  WriteFile(path_ / name, Bytes(text.begin(), text.end()));
}

Bytes TempDir::Read(std::string_view name) const { return ReadFile(path_ / name); }

bool TempDir::Exists(std::string_view name) const {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ignored));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened throws, so it is not mistaken for an empty one.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Writing to a stream that failed to open leaves it failed, so this test catches that too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testing_support
