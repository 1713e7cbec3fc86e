// mervane against a file-size limit and a full device.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/pcx_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

TEST(Mervane, AFileSizeLimitOrAFullDeviceStopsWith101) {
  Raster raster(800, 99);
  for (int i = 0; i < 100; ++i) raster.Add(Noise(100, static_cast<unsigned>(i)));
  Bytes prp = raster.End().bytes();
  TempDir reference;
  reference.Write("SCAN.PRP", prp);
  ASSERT_EQ(Mervane(reference).exit_status, 0);
  Bytes full = reference.Read("SCAN.PCX");
  // The header is 128 bytes, so the limits stop the run before the first byte, inside the header,
  // right after it, among the rows, and one byte short of the end. What fitted must equal the
  // start of an unlimited run's file.
  for (long limit : {0L, 100L, 128L, 5000L, static_cast<long>(full.size()) - 1}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    dir.Write("SCAN.PRP", prp);
    RunResult r = Mervane(dir, {}, Limits{.max_file_size = limit});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(Row(r, 6), "ERROR: Disk Write Error");
    EXPECT_EQ(dir.Read("SCAN.PCX"), Bytes(full.begin(), full.begin() + limit));
  }
  TempDir dir;
  dir.Write("SCAN.PRP", prp);
  // The link makes the output exist beforehand, so this run is given a y as its input.
  fs::create_symlink("/dev/full", dir / "SCAN.PCX");
  EXPECT_EQ(Mervane(dir, "y").exit_status, 101);
}

}  // namespace
}  // namespace testing_support
