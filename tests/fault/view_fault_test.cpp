// qmview's files over the host double: a failed open, read, write or
// close of a drawing is said, with the translators' message for its code,
// and the drawing is reported as not made.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/fault/fault_host.h"
#include "tests/support/gem_format.h"
#include "tests/support/pcx_format.h"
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
  fault_host::Arm(c.faults);
  EXPECT_FALSE(view::ConvertFile(c.file, "", false));
  EXPECT_NE(fault_host::StandardError().find(c.said), std::string::npos) << fault_host::StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewFault,
    ::testing::Values(
        FileFault{"InputRefused", "D.GEM", Faults{.refused_open = "D.GEM"},
                  "qmview: D.GEM: Disk/Directory Full or File is Write-Protected\n"},
        FileFault{"InputMissing", "X.GEM", Faults{}, "qmview: X.GEM: File Not Found\n"},
        FileFault{"OutputRefused", "D.GEM", Faults{.refused_open = "D.SVG", .refused_code = 3},
                  "qmview: D.SVG: Path Not Found\n"},
        FileFault{"SvgDiskFull", "D.GEM", Faults{.room = 100},
                  "qmview: D.SVG: could not be written: Disk Write Error\n"},
        FileFault{"PngDiskFull", "P.PCX", Faults{.room = 20},
                  "qmview: P.PNG: could not be written: Disk Write Error\n"},
        FileFault{"SvgWriteFails", "D.GEM", Faults{.failing_write = 1},
                  "qmview: D.SVG: could not be written: General Hardware Failure\n"},
        FileFault{"MetafileReadFails", "D.GEM", Faults{.failing_read = 1, .io_code = 154},
                  "qmview: D.GEM: could not be read: CRC Error\n"},
        FileFault{"ImageReadFails", "P.PCX", Faults{.failing_read = 1, .io_code = 156},
                  "qmview: P.PCX: could not be read: Disk Seek Error\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ViewFault, WithNoFaultBothAreDrawn) {
  PutDrawings();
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

// The index page over a folder whose page cannot be written fails as a
// whole; its drawings are found through the host's listing of folders.
TEST(ViewFault, AnIndexPageThatCannotBeWrittenIsAFailure) {
  fault_host::Files.clear();
  fault_host::Files["A/sub/D.GEM"] = ToBytes(Join({Prologue(), Polyline(0, 0, 100, 100), {-1}}));
  fault_host::Files["A/sub/D.PLT"] = Plot().Draw(100, 100).End().bytes();
  fault_host::Arm({});
  view::IndexResult fine = view::WriteIndex("A", "", [](int, int) {});
  EXPECT_EQ(fine.error, "");
  EXPECT_EQ(fine.files, 1);
  const auto& page = fault_host::Files["A/index.html"];
  std::string html(page.begin(), page.end());
  EXPECT_NE(html.find("sub/D.GEM"), std::string::npos);
  EXPECT_NE(html.find("from sub/D.PLT"), std::string::npos) << "its input beside it";

  fault_host::Arm({.refused_open = "A/index.html"});
  EXPECT_EQ(view::WriteIndex("A", "", [](int, int) {}).error, "index.html could not be written");
}

}  // namespace
}  // namespace testing_support
