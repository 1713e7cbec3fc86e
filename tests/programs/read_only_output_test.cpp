// An output file marked read-only is refused by both programs, whoever
// runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyOutput, IsRefusedWhoeverRunsTheProgram) {
  // CI runs as root, whom the permission bits alone would not stop.
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).End().bytes());
  dir.Write("DRAW.GEM", "keep");
  fs::permissions(dir / "DRAW.GEM", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), "y");
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(Row(r, 6), "ERROR: Disk/Directory Full or File is Write-Protected");
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));

  dir.Write("SCAN.PRP", Bytes{0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  dir.Write("SCAN.PCX", "keep");
  fs::permissions(dir / "SCAN.PCX", fs::perms::owner_read);
  r = RunWithoutTerminal(kMervane, {"scan"}, dir.path(), "y");
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(dir.Read("SCAN.PCX"), Bytes({'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace testing_support
