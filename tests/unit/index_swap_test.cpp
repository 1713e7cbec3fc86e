// The index on the real file system, with the folder changed under it
// between its walk and its reading of the files: a FIFO put in a file's
// place after the walk must be listed, not waited on for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "view/index_page.h"

namespace {

using testing_support::TempDir;

testing_support::Bytes SmallMetafile() {
  std::vector<std::int16_t> words{-1, 14, 101, 2, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 0, 100, 100, -1};
  testing_support::Bytes bytes;
  for (std::int16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
  }
  return bytes;
}

TEST(IndexOnARealFolder, AFifoSwappedInAfterTheWalkIsListedNotWaitedOn) {
  TempDir dir;
  dir.Write("A.GEM", SmallMetafile());
  dir.Write("B.GEM", SmallMetafile());
  const std::string root = dir.path().string();
  bool swapped = false;
  // After the first file is drawn, both names become FIFOs with no
  // writer: the one not yet read would block an open that waits.
  view::IndexResult r = view::WriteIndex(root, {}, "", false, 1, [&](int done, int) {
    if (done != 1 || swapped) return;
    swapped = true;
    for (const char* name : {"A.GEM", "B.GEM"}) {
      std::filesystem::remove(dir / name);
      ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    }
  });
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.files, 2);
  EXPECT_EQ(r.unreadable, 1);
  EXPECT_EQ(r.failures, 1);
  auto page = dir.Read("index.html");
  std::string text(page.begin(), page.end());
  EXPECT_NE(text.find("not a regular file"), std::string::npos);
}

}  // namespace
