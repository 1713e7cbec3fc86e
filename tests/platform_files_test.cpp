// The host layer's files: case-blind lookup, error codes from the host's
// failures, buffered reads and writes that keep positions and contents.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/temp_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// One file variable serves each test that opens a file, so such a test has to close it before the
// next one opens it again. The opens in FileCodes need no close, since each is expected to fail.
platform::File g_file;

std::string In(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

TEST(FileLookup, MatchesEachComponentIgnoringTheCaseOfAToZ) {
  TempDir dir;
  fs::create_directories(dir / "Plots" / "old");
  dir.Write("Plots/old/draw.plt", "x");
  EXPECT_TRUE(platform::FileExists(In(dir, "PLOTS/OLD/DRAW.PLT")));
  // To std::filesystem on POSIX a backslash is an ordinary character, so the lookup itself has to
  // split this name into directories.
  EXPECT_TRUE(platform::FileExists(In(dir, "plots\\Old\\Draw.Plt")));
  EXPECT_TRUE(platform::FileExists(In(dir, "PLOTS")));
  EXPECT_FALSE(platform::FileExists(In(dir, "PLOTS/OLD/DRAW.GEM")));
  EXPECT_FALSE(platform::FileExists(In(dir, "PLOTZ/OLD/DRAW.PLT")));
}

TEST(FileLookup, OtherLettersMustMatchExactly) {
  TempDir dir;
  dir.Write("\xc3\xa9t\xc3\xa9.plt", "x");  // été
  EXPECT_TRUE(platform::FileExists(In(dir, "\xc3\xa9T\xc3\xa9.PLT")));
  // é is C3 A9 and É is C3 89: like a and A they differ only in bit 0x20, so folding that bit in
  // every byte would wrongly match here.
  EXPECT_FALSE(platform::FileExists(In(dir, "\xc3\x89T\xc3\x89.PLT"))) << "É is not folded";
}

TEST(FileLookup, AnyKindOfEntryCounts) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  // The link's target does not exist, so a check that followed links would report the entry as
  // absent.
  fs::create_symlink("missing", dir / "dangling");
  EXPECT_TRUE(platform::FileExists(In(dir, "SUB")));
  EXPECT_TRUE(platform::FileExists(In(dir, "DANGLING")));
  EXPECT_TRUE(platform::FileExists("/dev/null"));
}

TEST(FileLookup, ABackslashFirstIsTheRootDirectory) {
  EXPECT_TRUE(platform::FileExists("\\TMP"));
  EXPECT_TRUE(platform::FileExists("/tmp"));
  EXPECT_FALSE(platform::FileExists("\\NO-SUCH-ENTRY-HERE"));
}

TEST(FileCodes, FailuresOfOpenAndCreate) {
  TempDir dir;
  dir.Write("file", "x");
  fs::create_directory(dir / "dir");
  EXPECT_EQ(platform::OpenForReading(g_file, In(dir, "missing")), platform::io::kFileNotFound);
  // A missing last name gives file not found; a missing directory on the way, or a plain file used
  // as one, gives path not found.
  EXPECT_EQ(platform::OpenForReading(g_file, In(dir, "nodir/missing")), platform::io::kPathNotFound);
  EXPECT_EQ(platform::OpenForReading(g_file, In(dir, "file/missing")), platform::io::kPathNotFound);
  // On POSIX a directory can be opened read-only without an error, so such an open alone would not
  // give this code.
  EXPECT_EQ(platform::OpenForReading(g_file, In(dir, "dir")), platform::io::kAccessDenied);
  EXPECT_EQ(platform::CreateForWriting(g_file, In(dir, "nodir/new")), platform::io::kPathNotFound);
  EXPECT_EQ(platform::CreateForWriting(g_file, In(dir, "dir")), platform::io::kAccessDenied);
}

TEST(BufferedRead, PositionCountsConsumedBytesAcrossRefills) {
  TempDir dir;
  Bytes data(platform::kFileBufferSize * 2 + 17);
  // Seven is odd, so the bytes run through 256 values before they repeat, and a refill that
  // slipped by 1 to 255 bytes would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  dir.Write("big", data);
  ASSERT_EQ(platform::OpenForReading(g_file, In(dir, "big")), 0);
  EXPECT_EQ(g_file.size, static_cast<std::int64_t>(data.size()));
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t b = 0;
    ASSERT_EQ(platform::ReadByte(g_file, b), 0) << i;
    ASSERT_EQ(b, data[i]);
    ASSERT_EQ(platform::Position(g_file), static_cast<std::int64_t>(i + 1));
  }
  std::uint8_t b = 0;
  EXPECT_EQ(platform::ReadByte(g_file, b), platform::io::kReadPastEnd);
  bool at_end = false;
  // The failed read leaves no lasting error: a peek at the same place succeeds and reports the end
  // through its flag.
  EXPECT_EQ(platform::PeekByte(g_file, b, at_end), 0);
  EXPECT_TRUE(at_end);
  EXPECT_EQ(platform::Close(g_file), 0);
}

TEST(BufferedWrite, SeekRewritesInPlaceAndKeepsTheLength) {
  TempDir dir;
  ASSERT_EQ(platform::CreateForWriting(g_file, In(dir, "out")), 0);
  for (int i = 0; i < 100000; ++i) {
    auto b = static_cast<std::uint8_t>(i);
    ASSERT_EQ(platform::WriteBytes(g_file, &b, 1), 0);
  }
  // Bytes still buffered here belong at their old offsets, so the seek must not lose or move them,
  // and closing at position 11 must not cut the file there.
  ASSERT_EQ(platform::Seek(g_file, 10), 0);
  const std::uint8_t patch = 0xAB;
  ASSERT_EQ(platform::WriteBytes(g_file, &patch, 1), 0);
  EXPECT_EQ(platform::Position(g_file), 11);
  ASSERT_EQ(platform::Close(g_file), 0);
  Bytes out = dir.Read("out");
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(out[9], 9);
  EXPECT_EQ(out[10], 0xAB);
  EXPECT_EQ(out[11], 11);
  EXPECT_EQ(out[99999], static_cast<std::uint8_t>(99999));
}

TEST(BufferedWrite, AFailedFlushTellsWhereTheLostBytesBegin) {
  ASSERT_EQ(platform::CreateForWriting(g_file, "/dev/full"), 0);
  const std::array<std::uint8_t, 10> bytes{};
  // The device opens but refuses data. These ten bytes only reach the buffer, so the write
  // succeeds and the flush meets the failure.
  ASSERT_EQ(platform::WriteBytes(g_file, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(platform::Flush(g_file), platform::io::kWriteIncomplete);
  EXPECT_EQ(g_file.failed_at, 0);
  ASSERT_EQ(platform::WriteBytes(g_file, bytes.data(), bytes.size()), 0) << "room in the buffer";
  EXPECT_EQ(platform::Flush(g_file), platform::io::kWriteIncomplete) << "the first failure stays";
  // The second ten bytes would begin at 10, but the offset stays at the first byte lost.
  EXPECT_EQ(g_file.failed_at, 0) << "nothing is written after the gap";
  EXPECT_EQ(platform::Close(g_file), platform::io::kWriteIncomplete);
}

}  // namespace
}  // namespace testing_support
