// A read-only file system under the output, made in a mount namespace of
// the test's own (Linux's unshare).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

TEST(QuillanHost, AReadOnlyFileSystemStopsWith150) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
  TempDir dir;
  fs::create_directory(dir / "ro");
  dir.Write("ro/DRAW.PLT", Plot().End().bytes());
  std::string ro = (dir / "ro").string();
  std::string command = "mount --bind '" + ro + "' '" + ro + "' && mount -o remount,ro,bind '" + ro +
                        "' && cd '" + ro + "' && exec '" + kQuillan.string() + "' draw";
  RunResult r = RunWithoutTerminal("/usr/bin/unshare", {"-m", "/bin/sh", "-c", command}, dir.path());
  EXPECT_EQ(r.exit_status, 150);
  EXPECT_EQ(Row(r, 6), "ERROR: Disk is Write-Protected");
  EXPECT_FALSE(dir.Exists("ro/DRAW.GEM"));
}

}  // namespace
}  // namespace testing_support
