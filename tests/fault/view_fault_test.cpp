// qmview's files over the host double: a failed open, read, write or
// close of a drawing is said, with the translators' message for its code,
// the drawing is reported as not made, and what stood under its name is
// left as it was, with no file of its own left beside it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/fault/fault_host.h"
#include "tests/support/gem_format.h"
#include "tests/support/pcx_format.h"
#include "platform/streams.h"
#include "view/convert.h"
#include "view/index_page.h"

namespace testing_support {
namespace {

using fault_host::Faults;

// A metafile of the translators' prologue and a few lines, and a 16 by 2
// image, in the double's files.
void PutDrawings() {
  fault_host::Files.clear();
  fault_host::Files["D.GEM"] = ToBytes(Join({Prologue(), Polyline(0, 0, 100, 100), Polyline(100, 100, 200, 0), {-1}}));
  fault_host::Files["P.PCX"] =
      Cat({PcxHeader(2, 1), PcxRowItems(RowBytes{0x00, 0xFF}), PcxRowItems(RowBytes{0xAA, 0x55})});
  // An image under a metafile's name, whose drawing stands from before.
  fault_host::Files["P.GEM"] = fault_host::Files["P.PCX"];
  fault_host::Files["P.SVG"] = {'o', 'l', 'd'};
  // Drawings of an earlier run.
  fault_host::Files["D.SVG"] = {'o', 'l', 'd'};
  fault_host::Files["P.PNG"] = {'o', 'l', 'd'};
}

struct FileFault {
  const char* name;
  const char* file;
  Faults faults;
  const char* said;  // the line on standard error
};

void PrintTo(const FileFault& c, std::ostream* os) { *os << c.name; }

class ViewFault : public ::testing::TestWithParam<FileFault> {};

TEST_P(ViewFault, IsSaidAndTheDrawingIsNotMade) {
  const FileFault& c = GetParam();
  PutDrawings();
  const auto before = fault_host::Files;
  fault_host::Arm(c.faults);
  EXPECT_FALSE(view::ConvertFile(c.file, "", false));
  if (*c.said == '\0')
    EXPECT_EQ(fault_host::StandardError(), "");
  else
    EXPECT_NE(fault_host::StandardError().find(c.said), std::string::npos) << fault_host::StandardError();
  EXPECT_EQ(fault_host::Files, before) << "every file as it was, and no other";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewFault,
    ::testing::Values(
        FileFault{"InputRefused", "D.GEM", Faults{.refused_open = "D.GEM"},
                  "qmview: D.GEM: Disk/Directory Full or File is Write-Protected\n"},
        FileFault{"InputMissing", "X.GEM", Faults{}, "qmview: X.GEM: File Not Found\n"},
        FileFault{"OutputRefused", "D.GEM", Faults{.refused_open = "D.SVG", .refused_code = 3},
                  "qmview: D.SVG: could not be written: Path Not Found\n"},
        FileFault{"NotAMetafile", "P.GEM", Faults{}, "qmview: P.GEM: not a GEM metafile"},
        FileFault{"SvgDiskFull", "D.GEM", Faults{.room = 100},
                  "qmview: D.SVG: could not be written: Disk Write Error\n"},
        FileFault{"PngDiskFull", "P.PCX", Faults{.room = 20},
                  "qmview: P.PNG: could not be written: Disk Write Error\n"},
        FileFault{"SvgWriteFails", "D.GEM", Faults{.failing_write = 1},
                  "qmview: D.SVG: could not be written: General Hardware Failure\n"},
        FileFault{"MetafileReadFails", "D.GEM", Faults{.failing_read = 1, .io_code = 154},
                  "qmview: D.GEM: could not be read: CRC Error\n"},
        FileFault{"ImageReadFails", "P.PCX", Faults{.failing_read = 1, .io_code = 156},
                  "qmview: P.PCX: could not be read: Disk Seek Error\n"},
        // A termination signal held mid-drawing: nothing said, the run
        // ends as the signal would.
        FileFault{"SignalMidDrawing", "D.GEM", Faults{.terminate_at = 2}, ""},
        FileFault{"BreakMidImage", "P.PCX", Faults{.break_at = 2}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ViewFault, WithNoFaultBothAreDrawn) {
  PutDrawings();
  fault_host::Files.erase("P.PNG");
  fault_host::Arm({});
  EXPECT_TRUE(view::ConvertFile("D.GEM", "", false)) << fault_host::StandardError();
  EXPECT_TRUE(view::ConvertFile("P.PCX", "", false)) << fault_host::StandardError();
  EXPECT_EQ(fault_host::StandardError(), "");
  const auto& svg = fault_host::Files["D.SVG"];
  EXPECT_NE(std::string(svg.begin(), svg.end()).find("</svg>"), std::string::npos);
  const auto& png = fault_host::Files["P.PNG"];
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

// The index page: its drawings are found through the host's listing of
// folders; a page, thumbnail or drawing that cannot be written is a
// failure said as such, and leaves no file of its own behind.
void PutTree() {
  fault_host::Files.clear();
  fault_host::Files["A/sub/D.GEM"] = ToBytes(Join({Prologue(), Polyline(0, 0, 100, 100), {-1}}));
  fault_host::Files["A/sub/D.PLT"] = Plot().Draw(100, 100).End().bytes();
}

// The files in a folder whose names end so.
int Under(const std::string& folder, const std::string& ending) {
  int count = 0;
  for (const auto& [name, bytes] : fault_host::Files)
    if (name.rfind(folder, 0) == 0 && name.size() > ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      ++count;
  return count;
}

bool NoTemporaryLeft() {
  for (const auto& [name, bytes] : fault_host::Files)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return false;
  return true;
}

TEST(ViewIndexFault, AWholePageWithNoFault) {
  PutTree();
  fault_host::Arm({});
  view::IndexResult fine = view::WriteIndex("A", {}, "", false, 1, [](int, int) {});
  EXPECT_EQ(fine.error, "");
  EXPECT_EQ(fine.files, 1);
  EXPECT_EQ(fine.failures, 0);
  const auto& page = fault_host::Files["A/index.html"];
  std::string html(page.begin(), page.end());
  EXPECT_NE(html.find("sub/D.GEM"), std::string::npos);
  EXPECT_NE(html.find("from sub/D.PLT"), std::string::npos) << "its input beside it";
  EXPECT_EQ(Under("A/.qmview/thumbs/", ".png"), 1);
  EXPECT_EQ(Under("A/.qmview/full/", ".svg"), 1);
  EXPECT_EQ(Under("A/.qmview/list/", ".js"), 1) << "the cards' data";
}

TEST(ViewIndexFault, APageThatCannotBeWrittenIsAFailure) {
  PutTree();
  fault_host::Arm({.refused_open = "A/index.html"});
  EXPECT_EQ(view::WriteIndex("A", {}, "", false, 1, [](int, int) {}).error, "index.html could not be written: "
                                                              "Disk/Directory Full or File is Write-Protected");
  EXPECT_FALSE(fault_host::Files.count("A/index.html"));
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST(ViewIndexFault, AFullDiskMakesFailedCardsAndIsCounted) {
  PutTree();
  fault_host::Arm({.room = 30});
  view::IndexResult r = view::WriteIndex("A", {}, "", false, 1, [](int, int) {});
  EXPECT_EQ(r.unreadable, 1);
  EXPECT_EQ(r.failures, 1) << "the header counts the failed card";
  EXPECT_NE(r.error, "") << "the page itself does not fit either";
  EXPECT_EQ(Under("A/.qmview/thumbs/", ".png"), 0) << "no cut-off thumbnail under its name";
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST(ViewIndexFault, AMissingFolderOrJoblogMakesNothing) {
  PutTree();
  fault_host::Arm({});
  EXPECT_EQ(view::WriteIndex("B", {}, "", false, 1, [](int, int) {}).error, "cannot be read: Path Not Found");
  EXPECT_EQ(view::WriteIndex("A", {"jobs.log"}, "", false, 1, [](int, int) {}).error,
            "the joblog jobs.log cannot be read: File Not Found");
  EXPECT_EQ(fault_host::Files.size(), 2u) << "nothing made";
}

TEST(ViewIndexFault, AFolderAnotherRunHoldsIsWaitedForAndNothingIsWritten) {
  PutTree();
  const std::size_t before = fault_host::Files.size();
  fault_host::Arm({.locked = "A/.qmview/lock"});
  int waits = 0;
  view::IndexResult r = view::WriteIndex("A", {}, "", false, 1, [](int, int) {}, [&] { ++waits; });
  EXPECT_EQ(waits, 1) << "said once";
  EXPECT_EQ(r.error, "") << "the wait ended as a break ends it: no failure of its own";
  EXPECT_EQ(fault_host::Files.size(), before) << "nothing written while another run holds the folder";
}

// Names a killed writer leaves beside an output, and names that only look so.
TEST(TemporaryNames, TheWritersOwnPatternAlone) {
  struct Case {
    std::string_view name;
    bool temporary;
    std::string_view output;
  };
  for (const Case& c : {Case{".index.html.0.tmp", true, "index.html"}, Case{".a.b.99.tmp", true, "a.b"},
                        Case{".x.100.tmp", false, ""}, Case{".x.tmp", false, ""}, Case{"x.0.tmp", false, ""},
                        Case{".x.0a.tmp", false, ""}, Case{"..0.tmp", false, ""}, Case{".x.007.tmp", false, ""},
                        Case{".x.-1.tmp", false, ""}, Case{".x.0.TMP", false, ""}}) {
    std::string_view output;
    EXPECT_EQ(platform::IsTemporaryName(c.name, output), c.temporary) << c.name;
    if (c.temporary) {
      EXPECT_EQ(output, c.output) << c.name;
    }
  }
}

}  // namespace
}  // namespace testing_support
