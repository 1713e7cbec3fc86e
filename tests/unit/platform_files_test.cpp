// The host layer's files: case-blind lookup, error codes from the host's
// failures, buffered reads and writes that keep positions and contents.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

platform::File TestFile;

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

TEST(BufferedRead, PositionCountsConsumedBytesAcrossRefills) {
  TempDir dir;
  Bytes data(platform::kFileBufferSize * 2 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  dir.Write("big", data);
  ASSERT_EQ(platform::OpenForReading(TestFile, In(dir, "big")), 0);
  EXPECT_EQ(platform::SizeAtOpen(TestFile), static_cast<std::int64_t>(data.size()));
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t b = 0;
    ASSERT_EQ(platform::ReadByte(TestFile, b), 0) << i;
    ASSERT_EQ(b, data[i]);
    ASSERT_EQ(platform::Position(TestFile), static_cast<std::int64_t>(i + 1));
  }
  std::uint8_t b = 0;
  EXPECT_EQ(platform::ReadByte(TestFile, b), platform::io::kReadPastEnd);
  bool at_end = false;
  EXPECT_EQ(platform::PeekByte(TestFile, b, at_end), 0);
  EXPECT_TRUE(at_end);
  EXPECT_EQ(platform::Close(TestFile), 0);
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

}  // namespace
}  // namespace testing_support
