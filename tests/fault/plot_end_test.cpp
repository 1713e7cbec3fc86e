// The plot's end test asks for the file's size as it is when the read
// position reaches the size last seen: a plot that grows while it is read
// is read to its new end, one that shrinks ends where it now does.
#include <gtest/gtest.h>

#include "plot/plot_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/support/gem_format.h"

namespace fault_host {
namespace {

using testing_support::CompleteMetafile;
using testing_support::Join;
using testing_support::Plot;
using testing_support::Polyline;
using testing_support::UnfinishedMetafile;

struct SizeChange {
  const char* name;
  Bytes at_open;  // the plot when it is opened and its size taken
  int before_read;  // the host read before which the file changes
  Bytes then;     // what the file then holds
  int status;
  Bytes metafile;
};

void PrintTo(const SizeChange& c, std::ostream* os) { *os << c.name; }

class PlotEnd : public ::testing::TestWithParam<SizeChange> {};

TEST_P(PlotEnd, FollowsTheFileAsItIsNow) {
  const SizeChange& c = GetParam();
  Files.clear();
  Files["DRAW.PLT"] = c.at_open;
  Faults f;
  f.resize_before_read = c.before_read;
  f.resized = c.then;
  Ended e = fault_host::Run(plot::QuillanProfile, "draw", f);
  EXPECT_EQ(e.status, c.status);
  EXPECT_EQ(Files["DRAW.GEM"], c.metafile);
}

const Bytes kOneDraw = Plot().Draw(1, 1).bytes();
const Bytes kThreeDraws = Plot().Draw(1, 1).Draw(2, 2).Draw(3, 3).bytes();

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlotEnd,
    ::testing::Values(
        // Five bytes at the open; three draws and an end record by the time
        // the first buffer is used up.
        SizeChange{"GrowsAfterTheFirstRead", kOneDraw, 2, Plot().Draw(1, 1).Draw(2, 2).Draw(3, 3).End().bytes(), 0,
                   CompleteMetafile(Join({Polyline(0, 0, 1, 1), Polyline(1, 1, 2, 2), Polyline(2, 2, 3, 3)}), 3, 3)},
        // Growth ending on an opcode 8: the end test then ends the plot there.
        SizeChange{"GrowsToALastOpcode8", kOneDraw, 2, Plot().Draw(1, 1).Draw(2, 2).Byte(8).bytes(), 0,
                   CompleteMetafile(Join({Polyline(0, 0, 1, 1), Polyline(1, 1, 2, 2)}), 2, 2)},
        // Fifteen bytes at the open, six by the first read, the last of them
        // the opcode 8: the end of the file as it now is.
        SizeChange{"ShrinksBeforeTheFirstRead", kThreeDraws, 1, Plot().Draw(1, 1).Byte(8).bytes(), 0,
                   CompleteMetafile(Polyline(0, 0, 1, 1), 1, 1)},
        // Shrunk to the middle of a record: that record is cut, as in any file.
        SizeChange{"ShrinksIntoARecord", kThreeDraws, 1, Plot().Draw(1, 1).Byte(4).Byte(2).bytes(), 100,
                   UnfinishedMetafile(Polyline(0, 0, 1, 1))},
        // No change: a plot with no end record ends with 100 after its last.
        SizeChange{"Unchanged", kThreeDraws, 0, {}, 100,
                   UnfinishedMetafile(Join({Polyline(0, 0, 1, 1), Polyline(1, 1, 2, 2), Polyline(2, 2, 3, 3)}))}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fault_host
