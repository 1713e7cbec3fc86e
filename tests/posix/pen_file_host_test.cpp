// The pen width file against an unprivileged user and a descriptor limit.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

TEST(PenFileLookup, AnUnreadablePenFileStopsBeforeTheMetafile) {
  TempDir dir;
  dir.Write("DRAW.PLT", EveryPenPlot());
  dir.Write("QUILLAN.PEN", "1\r\n");
  std::filesystem::permissions(dir / "QUILLAN.PEN", std::filesystem::perms::owner_write);
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, Limits{.unprivileged = true});
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_FALSE(dir.Exists("DRAW.GEM"));
}

TEST(PenFileLookup, ThePenFileGivesItsDescriptorBack) {
  // One descriptor free: the pen width file and then the input take it in
  // turn, and the metafile finds none.
  TempDir dir;
  dir.Write("DRAW.PLT", EveryPenPlot());
  dir.Write("QUILLAN.PEN", "1\r\n");
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, Limits{.free_descriptors = 1});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_TRUE(dir.Exists("DRAW.PLT"));
  EXPECT_FALSE(dir.Exists("DRAW.GEM"));
  RunResult two = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, Limits{.free_descriptors = 2});
  EXPECT_EQ(two.exit_status, 0);
}

}  // namespace
}  // namespace testing_support
