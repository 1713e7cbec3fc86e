// The host layer's files: case-blind lookup, error codes from the host's
// failures, buffered reads and writes that keep positions and contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

platform::File TestFile;
using FileBytes = std::array<std::uint8_t, platform::kFileBufferSize>;

// A directory entry of any kind for the name.
bool Found(const std::string& name) { return platform::LookUp(name) == platform::Lookup::Found; }

std::string In(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

TEST(FileLookup, MatchesEachComponentIgnoringTheCaseOfAToZ) {
  TempDir dir;
  fs::create_directories(dir / "Plots" / "old");
  dir.Write("Plots/old/draw.plt", "x");
  EXPECT_TRUE(Found(In(dir, "PLOTS/OLD/DRAW.PLT")));
  EXPECT_TRUE(Found(In(dir, "plots\\Old\\Draw.Plt")));
  EXPECT_TRUE(Found(In(dir, "PLOTS")));
  EXPECT_FALSE(Found(In(dir, "PLOTS/OLD/DRAW.GEM")));
  EXPECT_FALSE(Found(In(dir, "PLOTZ/OLD/DRAW.PLT")));
}

TEST(FileLookup, OtherLettersMustMatchExactly) {
  TempDir dir;
  dir.Write("\xc3\xa9t\xc3\xa9.plt", "x");  // été
  EXPECT_TRUE(Found(In(dir, "\xc3\xa9T\xc3\xa9.PLT")));
  EXPECT_FALSE(Found(In(dir, "\xc3\x89T\xc3\x89.PLT"))) << "É is not folded";
}

TEST(FileLookup, AnyKindOfEntryCounts) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  fs::create_symlink("missing", dir / "dangling");
  EXPECT_TRUE(Found(In(dir, "SUB")));
  EXPECT_TRUE(Found(In(dir, "DANGLING")));
  EXPECT_TRUE(Found("/dev/null"));
}

TEST(FileLookup, ABackslashFirstIsTheRootDirectory) {
  EXPECT_TRUE(Found("\\TMP"));
  EXPECT_TRUE(Found("/tmp"));
  EXPECT_FALSE(Found("\\NO-SUCH-ENTRY-HERE"));
}

TEST(FileCodes, FailuresOfOpenAndCreate) {
  TempDir dir;
  dir.Write("file", "x");
  fs::create_directory(dir / "dir");
  EXPECT_EQ(platform::OpenForReading(TestFile, In(dir, "missing")), platform::io::kFileNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, In(dir, "nodir/missing")), platform::io::kPathNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, In(dir, "file/missing")), platform::io::kPathNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, In(dir, "dir")), platform::io::kAccessDenied);
  EXPECT_EQ(platform::CreateForWriting(TestFile, In(dir, "nodir/new")), platform::io::kPathNotFound);
  EXPECT_EQ(platform::CreateForWriting(TestFile, In(dir, "dir")), platform::io::kAccessDenied);
}

Bytes Numbered(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

constexpr std::size_t kBuffer = platform::kFileBufferSize;
constexpr platform::ReadAhead kBothWays[] = {platform::ReadAhead::No, platform::ReadAhead::Yes};

// Reads `count` bytes one by one, checking them against `data` from the
// position on.
void ExpectBytes(const Bytes& data, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    auto at = static_cast<std::size_t>(platform::Position(TestFile));
    std::uint8_t b = 0;
    ASSERT_EQ(platform::ReadByte(TestFile, b), 0) << at;
    ASSERT_EQ(b, data[at]) << at;
    ASSERT_EQ(platform::Position(TestFile), static_cast<std::int64_t>(at + 1));
  }
}

TEST(BufferedRead, PositionCountsConsumedBytesAcrossRefills) {
  TempDir dir;
  Bytes data = Numbered(kBuffer * 2 + 17);
  dir.Write("big", data);
  for (platform::ReadAhead ahead : kBothWays) {
    SCOPED_TRACE(ahead == platform::ReadAhead::Yes ? "reading ahead" : "reading in place");
    ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "big"), ahead), 0);
    EXPECT_EQ(platform::SizeAtOpen(TestFile), static_cast<std::int64_t>(data.size()));
    ExpectBytes(data, data.size());
    std::uint8_t b = 0;
    EXPECT_EQ(platform::ReadByte(TestFile, b), platform::io::kReadPastEnd);
    bool at_end = false;
    EXPECT_EQ(platform::PeekByte(TestFile, b, at_end), 0);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(platform::Close(TestFile), 0);
  }
}

// A read ahead that finds the end reads nothing more ahead: what the file
// grows by later is read when it is wanted, as a read in place finds it.
TEST(BufferedRead, AFileThatGrowsAfterTheReadAheadFoundItsEndIsReadToTheNewEnd) {
  TempDir dir;
  Bytes data = Numbered(kBuffer * 3 + 100);
  dir.Write("growing", Bytes(data.begin(), data.begin() + kBuffer * 2 + 17));
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "growing"), platform::ReadAhead::Yes), 0);
  ExpectBytes(data, kBuffer * 2 + 17);
  bool at_end = false;
  ASSERT_EQ(platform::ReachedEnd(TestFile, at_end), 0);
  EXPECT_TRUE(at_end);
  dir.Write("growing", data);
  ASSERT_EQ(platform::ReachedEnd(TestFile, at_end), 0);
  EXPECT_FALSE(at_end) << "the size is asked for again";
  ExpectBytes(data, data.size() - (kBuffer * 2 + 17));
  ASSERT_EQ(platform::ReachedEnd(TestFile, at_end), 0);
  EXPECT_TRUE(at_end);
  EXPECT_EQ(platform::Close(TestFile), 0);
}

// The bytes this process has read from files so far (Linux's
// /proc/self/io), or -1 where the system does not count them.
long long BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A seek or a close while a read ahead is under way waits for it: its bytes
// land in no buffer in use, and the next read starts where it should.
TEST(BufferedRead, ASeekOrACloseDuringAReadAheadDropsIt) {
  TempDir dir;
  Bytes data = Numbered(kBuffer * 3 + 5);
  dir.Write("big", data);
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "big"), platform::ReadAhead::Yes), 0);
  const long long read_before = BytesReadByThisProcess();
  ExpectBytes(data, 1);
  // The read ahead made before the seek, so that a seek that did not drop
  // it would find the bytes after the first buffer in the next one: the
  // process's count of bytes read shows when it is (where there is one).
  if (read_before >= 0)
    for (int i = 0; i < 5000 && BytesReadByThisProcess() < read_before + 2 * static_cast<long long>(kBuffer); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(platform::Seek(TestFile, 10), 0);
  EXPECT_EQ(platform::Position(TestFile), 10);
  ExpectBytes(data, data.size() - 10);
  ASSERT_EQ(platform::Seek(TestFile, kBuffer + 3), 0);
  ExpectBytes(data, kBuffer);
  EXPECT_EQ(platform::Close(TestFile), 0);

  Bytes other = Numbered(kBuffer + 1);
  for (auto& b : other) b = static_cast<std::uint8_t>(~b);
  dir.Write("other", other);
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "big"), platform::ReadAhead::Yes), 0);
  ExpectBytes(data, 1);
  EXPECT_EQ(platform::Close(TestFile), 0);
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "other"), platform::ReadAhead::Yes), 0);
  ExpectBytes(other, other.size());
  EXPECT_EQ(platform::Close(TestFile), 0);
}

// Only a file on disk is read ahead: a pipe's read may wait, and a break
// must be able to end that wait, so its bytes are read when they are
// wanted.
TEST(ReadAhead, IsMadeForAFileOnDiskAndNotForAPipe) {
  TempDir dir;
  Bytes data = Numbered(1000);
  dir.Write("small", data);
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "small")), 0);
  static FileBytes into;
  ASSERT_TRUE(platform::host::StartRead(TestFile.handle, into.data(), into.size()));
  std::size_t got = 0;
  ASSERT_EQ(platform::host::FinishRead(TestFile.handle, into.data(), into.size(), got), 0);
  ASSERT_EQ(got, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), into.begin()));
  ASSERT_EQ(platform::host::FinishRead(TestFile.handle, into.data(), into.size(), got), 0) << "a read in place";
  EXPECT_EQ(got, 0u) << "at the end";
  EXPECT_EQ(platform::Close(TestFile), 0);

  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(platform::host::StartRead(ends[0], into.data(), into.size()));
  close(ends[0]);
  close(ends[1]);
}

TEST(BufferedWrite, SeekRewritesInPlaceAndKeepsTheLength) {
  TempDir dir;
  ASSERT_EQ(platform::CreateForWriting(TestFile, In(dir, "out")), 0);
  for (int i = 0; i < 100000; ++i) {
    auto b = static_cast<std::uint8_t>(i);
    ASSERT_EQ(platform::WriteBytes(TestFile, &b, 1), 0);
  }
  ASSERT_EQ(platform::Seek(TestFile, 10), 0);
  const std::uint8_t patch = 0xAB;
  ASSERT_EQ(platform::WriteBytes(TestFile, &patch, 1), 0);
  EXPECT_EQ(platform::Position(TestFile), 11);
  ASSERT_EQ(platform::Close(TestFile), 0);
  Bytes out = dir.Read("out");
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(out[9], 9);
  EXPECT_EQ(out[10], 0xAB);
  EXPECT_EQ(out[11], 11);
  EXPECT_EQ(out[99999], static_cast<std::uint8_t>(99999));
}

TEST(BufferedWrite, AFailedFlushTellsWhereTheLostBytesBegin) {
  ASSERT_EQ(platform::CreateForWriting(TestFile, "/dev/full"), 0);
  const std::array<std::uint8_t, 10> bytes{};
  ASSERT_EQ(platform::WriteBytes(TestFile, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(platform::Flush(TestFile), platform::io::kWriteIncomplete);
  EXPECT_EQ(platform::FirstWriteFailure(TestFile).at, 0);
  ASSERT_EQ(platform::WriteBytes(TestFile, bytes.data(), bytes.size()), 0) << "room in the buffer";
  EXPECT_EQ(platform::Flush(TestFile), platform::io::kWriteIncomplete) << "the first failure stays";
  EXPECT_EQ(platform::FirstWriteFailure(TestFile).at, 0) << "nothing is written after the gap";
  EXPECT_EQ(platform::Close(TestFile), platform::io::kWriteIncomplete);
}

// qmview's folders: each entry once with its kind (a link as what it
// points to), a file with its size; a folder made twice is no failure.
TEST(Folders, AreListedWithTheirKindsAndMade) {
  TempDir dir;
  dir.Write("a.GEM", Bytes(7, 1));
  ASSERT_EQ(platform::host::MakeFolder(In(dir, "sub")), 0);
  ASSERT_EQ(platform::host::MakeFolder(In(dir, "sub")), 0) << "it exists: no failure";
  std::filesystem::create_symlink(dir / "sub", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  std::vector<platform::FolderEntry> entries;
  ASSERT_EQ(platform::ListFolder(dir.path().string(), entries), 0);
  std::map<std::string, std::pair<platform::host::EntryKind, std::int64_t>> found;
  for (const auto& e : entries) found[e.name] = {e.kind, e.size};
  using Kind = platform::host::EntryKind;
  EXPECT_EQ(found.size(), 4u) << "no . or ..";
  EXPECT_EQ(found["a.GEM"], std::make_pair(Kind::File, std::int64_t{7}));
  EXPECT_EQ(found["sub"].first, Kind::Folder);
  EXPECT_EQ(found["link"].first, Kind::Folder);
  EXPECT_EQ(found["dangling"].first, Kind::Other);
}

TEST(Folders, FailuresHaveTheirCodes) {
  TempDir dir;
  dir.Write("file", Bytes(1, 0));
  std::vector<platform::FolderEntry> entries;
  EXPECT_EQ(platform::ListFolder(In(dir, "missing"), entries), platform::io::kFileNotFound);
  EXPECT_NE(platform::ListFolder(In(dir, "file"), entries), 0) << "a file is no folder";
  EXPECT_NE(platform::host::MakeFolder(In(dir, "file")), 0) << "a file stands there";
  EXPECT_EQ(platform::host::MakeFolder(In(dir, "missing/sub")), platform::io::kPathNotFound);
}

}  // namespace
}  // namespace testing_support
