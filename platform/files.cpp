#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Path = std::array<char, PATH_MAX>;

enum class Operation { Open, Create, Read, Write, Close };

// Every open file, so that the termination path can write out what they
// still buffer.
std::array<File*, 8> g_open_files{};

void Register(File& file) {
  for (File*& slot : g_open_files)
    if (slot == nullptr) {
      slot = &file;
      return;
    }
}

void Unregister(File& file) {
  for (File*& slot : g_open_files)
    if (slot == &file) slot = nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameButCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool Append(Path& path, std::size_t& length, std::string_view text) {
  if (length + text.size() >= path.size()) return false;
  std::memcpy(path.data() + length, text.data(), text.size());
  length += text.size();
  path[length] = '\0';
  return true;
}

// The entry of `directory` that differs from `component` only in the case
// of a to z; of several, the first in byte order.
bool FindCaseBlind(const char* directory, std::string_view component, std::array<char, NAME_MAX + 1>& match) {
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!SameButCase(name, component)) continue;
    if (!found || std::strcmp(entry->d_name, match.data()) < 0) {
      std::memcpy(match.data(), name.data(), name.size() + 1);
      found = true;
    }
  }
  ::closedir(dir);
  return found;
}

// Turns a name as the program forms it (either slash separates) into a
// host path, matching each component as a case-blind disk would; a
// component with no match is kept as written. False if it does not fit.
bool Resolve(std::string_view name, Path& path) {
  std::size_t length = 0;
  path[0] = '\0';
  std::size_t i = 0;
  if (!name.empty() && IsSeparator(name[0])) {
    Append(path, length, "/");  // the root of the current drive
    i = 1;
  }
  while (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    std::string_view component = name.substr(i, j - i);
    i = j + 1;
    if (component.empty()) continue;
    std::size_t directory_length = length;
    if (length > 0 && path[length - 1] != '/' && !Append(path, length, "/")) return false;
    std::size_t component_start = length;
    if (!Append(path, length, component)) return false;
    struct stat st {};
    if (::lstat(path.data(), &st) == 0) continue;  // exact match
    std::array<char, NAME_MAX + 1> match{};
    char saved = path[directory_length];
    path[directory_length] = '\0';
    bool found = FindCaseBlind(directory_length > 0 ? path.data() : ".", component, match);
    path[directory_length] = saved;
    if (found) {
      length = component_start;
      if (!Append(path, length, match.data())) return false;
    }
  }
  return true;
}

bool ParentMissing(const Path& path) {
  const char* slash = std::strrchr(path.data(), '/');
  if (slash == nullptr) return false;
  Path parent{};
  std::size_t length = slash == path.data() ? 1 : static_cast<std::size_t>(slash - path.data());
  std::memcpy(parent.data(), path.data(), length);
  parent[length] = '\0';
  struct stat st {};
  return ::stat(parent.data(), &st) != 0;
}

int CodeFor(int error, Operation operation, const Path* path = nullptr) {
  switch (error) {
    case ENOENT:
      return path != nullptr && ParentMissing(*path) ? io::kPathNotFound : io::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io::kTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return io::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return operation == Operation::Create ? io::kAccessDenied : io::kWriteIncomplete;
    case EFBIG:
      return io::kWriteIncomplete;
    case EROFS:
      return io::kWriteProtected;
    default:
      return io::kGeneralFailure;  // EIO and all else
  }
}

int OpenFile(File& file, std::string_view name, int flags, Operation operation) {
  Path path;
  if (!Resolve(name, path)) return io::kPathNotFound;
  // Non-blocking so that a FIFO cannot stall the open; cleared below.
  int fd = ::open(path.data(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return CodeFor(errno, operation, &path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return io::kAccessDenied;  // a directory cannot be opened as a file
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  file.writing = operation == Operation::Create;
  file.base = 0;
  file.size = S_ISREG(st.st_mode) ? st.st_size : 0;
  file.next = 0;
  file.end = 0;
  Register(file);
  return io::kOk;
}

// Writes the buffer out. On a failure the unwritten bytes are dropped and
// `failed_at` gets the offset of the first of them.
int WriteBuffer(File& file, std::int64_t& failed_at) {
  std::size_t done = 0;
  int code = io::kOk;
  while (done < file.end) {
    ssize_t n = ::write(file.fd, file.buffer.data() + done, file.end - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      code = n == 0 ? io::kWriteIncomplete : CodeFor(errno, Operation::Write);
      failed_at = file.base + static_cast<std::int64_t>(done);
      break;
    }
  }
  file.base += static_cast<std::int64_t>(file.end);
  file.end = 0;
  return code;
}

}  // namespace

bool FileExists(std::string_view name) {
  Path path;
  struct stat st {};
  return Resolve(name, path) && ::lstat(path.data(), &st) == 0;
}

int OpenForReading(File& file, std::string_view name) { return OpenFile(file, name, O_RDONLY, Operation::Open); }

int CreateForWriting(File& file, std::string_view name) {
  return OpenFile(file, name, O_WRONLY | O_CREAT | O_TRUNC, Operation::Create);
}

int Refill(File& file) {
  for (;;) {
    ssize_t n = ::read(file.fd, file.buffer.data(), file.buffer.size());
    if (n > 0) {
      file.base += static_cast<std::int64_t>(file.end);
      file.next = 0;
      file.end = static_cast<std::size_t>(n);
      return io::kOk;
    }
    if (n == 0) return io::kReadPastEnd;
    if (errno != EINTR) return CodeFor(errno, Operation::Read);
  }
}

int FlushWrites(File& file) {
  std::int64_t failed_at = 0;
  return WriteBuffer(file, failed_at);
}

int Seek(File& file, std::int64_t offset) {
  if (file.writing)
    if (int code = FlushWrites(file)) return code;
  if (::lseek(file.fd, offset, SEEK_SET) < 0) return CodeFor(errno, Operation::Read);
  file.base = offset;
  file.next = 0;
  file.end = 0;
  return io::kOk;
}

int Close(File& file) {
  int code = file.writing ? FlushWrites(file) : io::kOk;
  if (::close(file.fd) != 0 && code == io::kOk && errno != EINTR)
    code = CodeFor(errno, file.writing ? Operation::Write : Operation::Close);
  Unregister(file);
  file.fd = -1;
  return code;
}

int FlushOpenFiles(std::int64_t& failed_at) {
  int first = io::kOk;
  for (File* file : g_open_files) {
    if (file == nullptr || !file->writing) continue;
    std::int64_t at = 0;
    int code = WriteBuffer(*file, at);
    if (code != io::kOk && first == io::kOk) {
      first = code;
      failed_at = at;
    }
  }
  return first;
}

}  // namespace platform
