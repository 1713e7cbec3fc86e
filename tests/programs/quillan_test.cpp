// quillan run as a user runs it in a script: no terminal, files in a
// directory of their own. The screen is read from standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- conversions

struct Conversion {
  const char* name;
  // Raw opcodes and operands. Opcode 3 moves, 4 draws, 5 selects a pen, 1, 6 and 7 skip one byte,
  // and 8 stands alone.
  Bytes plot;
  // The words between the prologue and the closing part, which CompleteMetafile supplies.
  Words body;
  // The largest coordinates of the lines drawn, not below 0; the finished metafile records them.
  int max_x, max_y;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class QuillanConverts : public ::testing::TestWithParam<Conversion> {};

// Compares the whole metafile, so a wrong extent fails the test as surely as a wrong line.
// Standard output must stay empty because the screen goes to standard error.
TEST_P(QuillanConverts, ByteForByte) {
  const Conversion& c = GetParam();
  TempDir dir;
  dir.Write("DRAW.PLT", c.plot);
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(c.body, c.max_x, c.max_y));
  EXPECT_EQ(Row(r, 6), "Translation is Complete");
  EXPECT_EQ(r.standard_output, "");
}

// Y is turned over as 12000 - y in 16 bits: -30000 gives 42000, which wraps to 42000 - 65536 =
// -23536. Extents start at 0, so negative points leave them there, and a line's start counts as
// well as its end: 32767 is reached by a move alone once a line leaves from it. Opcodes 0, 2, 9
// and 255 end the plot. A plot may also end right after opcode 8 without an end record. In the
// skip case the bytes 4, 3 and 5 are operands; taken as opcodes they would draw, move or select a
// pen.
INSTANTIATE_TEST_SUITE_P(
    Plots, QuillanConverts,
    ::testing::Values(
        Conversion{"OnlyEndRecord", {2}, {}, 0, 0}, Conversion{"EndOpcodeZero", {0}, {}, 0, 0},
        Conversion{"EndOpcodeNine", {9}, {}, 0, 0}, Conversion{"EndOpcode255", {255}, {}, 0, 0},
        Conversion{"LastByteIsOpcode8", {8, 8}, {}, 0, 0},
        Conversion{"DrawsChainFromTheCurrentPoint", Plot().Move(10, 20).Draw(30, 40).Draw(50, 60).End().bytes(),
                   Join({Polyline(10, 20, 30, 40), Polyline(30, 40, 50, 60)}), 50, 60},
        Conversion{"FullPageDiagonal", Plot().Draw(12000, 12000).End().bytes(), {6, 2, 0, 0, 0, 12000, 12000, 0},
                   12000, 12000},
        Conversion{"FirstDrawStartsAtTheOrigin", Plot().Draw(100, 200).End().bytes(), Polyline(0, 0, 100, 200), 100,
                   200},
        Conversion{"NegativeCoordinatesLeaveExtentsAtZero",
                   Plot().Move(-5, -7).Draw(-100, -200).End().bytes(), Polyline(-5, -7, -100, -200), 0, 0},
        Conversion{"YMappingWrapsIn16Bits", Plot().Move(0, 0).Draw(0, -30000).End().bytes(),
                   {6, 2, 0, 0, 0, 12000, 0, -23536}, 0, 0},
        Conversion{"MostNegativeWord", Plot().Move(0, 0).Draw(-32768, -32768).End().bytes(),
                   {6, 2, 0, 0, 0, 12000, -32768, -20768}, 0, 0},
        Conversion{"LargestWordRaisesExtents", Plot().Move(32767, 32767).Draw(1, 1).End().bytes(),
                   Polyline(32767, 32767, 1, 1), 32767, 32767},
        Conversion{"SecondOfTwoMovesCounts", Plot().Move(1, 2).Move(3, 4).Draw(5, 6).End().bytes(),
                   Polyline(3, 4, 5, 6), 5, 6},
        Conversion{"SkippedOperandIsNeverDispatched",
                   Plot().Byte(6).Byte(4).Byte(1).Byte(3).Byte(7).Byte(5).Byte(8).Draw(7, 9).End().bytes(),
                   Polyline(0, 0, 7, 9), 7, 9},
        Conversion{"BytesAfterTheEndAreIgnored", Plot().Draw(1, 1).End().Draw(500, 500).Byte(3).bytes(),
                   Polyline(0, 0, 1, 1), 1, 1},
        Conversion{"PenRecordUsesDefaultWidth", Plot().Pen(1).Pen(11).Pen(16).End().bytes(),
                   Join({LineWidth(1), LineWidth(150), LineWidth(1)}), 0, 0},
        Conversion{"LastByteOpcode8AfterDraw", Plot().Draw(3, 3).Byte(8).bytes(), Polyline(0, 0, 3, 3), 3, 3}),
    [](const auto& p) { return std::string(p.param.name); });

// Rows gives the screen as it stands at the end, so the progress line is gone: the completion
// message was written over it on row 6.
TEST(QuillanRun, ShowsTheRunRowByRow) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).End().bytes());
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Rows(r.standard_error),
            (std::vector<std::string>{kQuillanBanner, kSecondBanner, "", "Translating DRAW.PLT to DRAW.GEM", "",
                                      "Translation is Complete"}));
}

TEST(QuillanRun, ConvertsALargePlotInOnePass) {
  TempDir dir;
  Plot plot;
  Words body;
  for (int i = 0; i < 30000; ++i) {
    plot.Draw(static_cast<std::int16_t>(i % 9000), static_cast<std::int16_t>(i % 7000));
    // Each line starts where the one before ended, and the first at the origin. At i = 9000 the
    // line goes from (8999, 1999) to (0, 2000).
    int px = i == 0 ? 0 : (i - 1) % 9000, py = i == 0 ? 0 : (i - 1) % 7000;
    Words p = Polyline(px, py, i % 9000, i % 7000);
    body.insert(body.end(), p.begin(), p.end());
  }
  plot.End();
  dir.Write("DRAW.PLT", plot.bytes());
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 0);
  // Both remainders run through their full range in 30000 steps, so the extents are 9000 - 1 and
  // 7000 - 1.
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(body, 8999, 6999));
}

// Long runs of moves and draws, which are translated many records at a
// time, among every other kind of record; now and then a move to a point
// beyond all drawn so far, whose line then raises the extents by its
// start alone; a few points negative or past the Y origin: the metafile
// is the one a record-by-record walk gives.
TEST(QuillanRun, ALargeMixedPlotConvertsAsARecordByRecordWalk) {
  TempDir dir;
  Bytes plot;
  // A fixed seed repeats the same plot, so a failure can be reproduced.
  std::uint32_t seed = 2026;
  auto next = [&](std::uint32_t below) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low 8 bits are
    // shifted out because they repeat after short periods in a generator of this kind.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  // Appends a five-byte record: opcode, then X and Y, low byte first.
  auto point = [&](std::uint8_t op, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t b : {std::uint32_t{op}, x & 0xFF, x >> 8 & 0xFF, y & 0xFF, y >> 8 & 0xFF})
      plot.push_back(static_cast<std::uint8_t>(b));
  };
  for (int i = 0; i < 60000; ++i) {
    // Out of 100: 5 odd draws, 65 plain draws, 20 moves, 4 pens, 3 skips and 3 of opcode 8. Draws
    // and moves dominate, so long runs of them occur between the others.
    std::uint32_t kind = next(100);
    if (kind < 5) {
      // Negative, or past the Y origin, where the mapped Y wraps.
      point(4, 32768 + next(32768), next(2) == 0 ? 32768 + next(32768) : 12000 + next(8000));
    } else if (kind < 70) {
      point(4, next(9000), next(7000));
    } else if (kind < 90) {
      // About one move in fifty goes to X from 9000 and Y from 20000, above the range of the plain
      // draws. Unless a further move follows first, the next draw starts there and lifts the
      // extents.
      bool beyond = next(50) == 0;
      point(3, beyond ? 9000 + static_cast<std::uint32_t>(i) % 3000 : next(9000),
            beyond ? 20000 + static_cast<std::uint32_t>(i) % 3000 : next(7000));
    } else if (kind < 94) {
      // Pens stay within 1 to 16, since another number would stop the run with 201.
      plot.insert(plot.end(), {5, static_cast<std::uint8_t>(1 + next(16))});
    } else if (kind < 97) {
      plot.insert(plot.end(), {static_cast<std::uint8_t>(std::array{1, 6, 7}[next(3)]), 0x55});
    } else {
      plot.push_back(8);
    }
  }
  // Without an end record the run would stop with a read error.
  plot.push_back(0);
  // The expectation comes from a separate walk over the same bytes; the status check makes sure
  // that the walk itself reached a proper end.
  PlotWalk walk = WalkPlot(plot);
  ASSERT_EQ(walk.status, 0);
  dir.Write("DRAW.PLT", plot);
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(walk.body, walk.max_x, walk.max_y));
}

TEST(QuillanRun, TheSampleDrawingConverts) {
  TempDir dir;
  Bytes plot = ReadFile(fs::path(SAMPLES_DIR) / "DEMO.PLT");
  dir.Write("DEMO.PLT", plot);
  ASSERT_EQ(Quillan(dir, {"demo"}).exit_status, 0);
  // The sample holds moves, draws and pen records and ends with an end record.
  PlotWalk walk = WalkPlot(plot);
  ASSERT_EQ(walk.status, 0);
  int draws = 0;
  // Steps from record to record: a polyline, code 6, is 8 words long and a line-width record 6.
  // Adding the comparison counts the polylines.
  for (std::size_t at = 0; at < walk.body.size(); at += walk.body[at] == 6 ? 8 : 6) draws += walk.body[at] == 6;
  // A sample without enough lines would make the comparison below pass without proving much.
  EXPECT_GE(draws, 200);
  EXPECT_EQ(dir.Read("DEMO.GEM"), CompleteMetafile(walk.body, walk.max_x, walk.max_y));
}

// ---------------------------------------------------------------- failures in the plot

struct PlotFailure {
  const char* name;
  Bytes plot;
  int code;
  // Without the "ERROR: " in front, which the test adds.
  const char* message;
  Words body_left;  // what follows the unpatched prologue
};

void PrintTo(const PlotFailure& c, std::ostream* os) { *os << c.name; }

class QuillanStops : public ::testing::TestWithParam<PlotFailure> {};

// A failed run leaves its metafile behind: the prologue as first written, without final extents,
// and the records up to the failure. Six rows mean that nothing is shown after the error message.
TEST_P(QuillanStops, WithItsCodeAndWhatWasWritten) {
  const PlotFailure& c = GetParam();
  TempDir dir;
  dir.Write("DRAW.PLT", c.plot);
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, c.code);
  EXPECT_EQ(Row(r, 6), std::string("ERROR: ") + c.message);
  EXPECT_EQ(Rows(r.standard_error).size(), 6u);
  EXPECT_EQ(dir.Read("DRAW.GEM"), UnfinishedMetafile(c.body_left));
  EXPECT_EQ(r.standard_output, "") << "no default error line";
}

// A plot that ends within a record leaves nothing of that record, while complete draws before it
// remain. A bad pen is different: the four words 16, 1, 0, 0 of the line-width record are already
// out when the pen number is refused, so they stay in the file. A complete record followed by
// nothing also fails with 100, because the next opcode cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Plots, QuillanStops,
    ::testing::Values(
        PlotFailure{"EmptyPlot", {}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode1", {1}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode3", {3}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode4", {4}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode5", {5}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode6", {6}, 100, "Disk Read Error", {}},
        PlotFailure{"LastByteOpcode7", {7}, 100, "Disk Read Error", {}},
        PlotFailure{"EndsInsideAWord", {4, 10, 0, 20}, 100, "Disk Read Error", {}},
        PlotFailure{"EndsBetweenTheBytesOfAWord", {3, 10, 0, 20, 0, 4, 1}, 100, "Disk Read Error", {}},
        PlotFailure{"CompleteDrawWithoutEndRecord", Plot().Draw(5, 6).bytes(), 100, "Disk Read Error",
                    Polyline(0, 0, 5, 6)},
        PlotFailure{"CompleteSkipWithoutEndRecord", {1, 0}, 100, "Disk Read Error", {}},
        PlotFailure{"PenZero", Plot().Draw(1, 2).Pen(0).End().bytes(), 201, "Unknown Error in Input File",
                    Join({Polyline(0, 0, 1, 2), {16, 1, 0, 0}})},
        PlotFailure{"Pen17", Plot().Pen(17).End().bytes(), 201, "Unknown Error in Input File", {16, 1, 0, 0}},
        PlotFailure{"Pen255", Plot().Pen(255).End().bytes(), 201, "Unknown Error in Input File", {16, 1, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- the checks

TEST(QuillanChecks, NoArgumentStopsBeforeAnyFile) {
  // An empty argument and one of blanks or a tab count as no argument. The run reports this but
  // still exits with 0.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {""}, {"   "}, {"\t"}}) {
    TempDir dir;
    RunResult r = Quillan(dir, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(Rows(r.standard_error),
              (std::vector<std::string>{kQuillanBanner, kSecondBanner, "", "Error: No .PLT File Specified"}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// The input is looked for before the overwrite question, so an existing metafile leads to no
// prompt. The exit status is 0 although nothing was converted.
TEST(QuillanChecks, MissingInputIsReportedAndTheOutputLeftAlone) {
  TempDir dir;
  dir.Write("DRAW.GEM", "keep");
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Error: Can't Find DRAW.PLT");
  EXPECT_EQ(Rows(r.standard_error).size(), 4u) << "no prompt";
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

// The first key decides: "yes\n" is taken as y, and the rest is not needed. Any other key tried
// here, and the end of input, mean no. The next message takes the place of the prompt on row 4,
// and a refusal ends the run with status 0.
TEST(QuillanChecks, OverwriteIsAskedAndOneKeyAnswers) {
  struct Answer {
    std::string input;
    bool overwrite;
  };
  for (const Answer& a : {Answer{"y", true}, Answer{"Y", true}, Answer{"yes\n", true}, Answer{"n", false},
                          Answer{"N", false}, Answer{"\n", false}, Answer{"", false}, Answer{"\x1b", false}}) {
    SCOPED_TRACE("answer " + a.input);
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().End().bytes());
    dir.Write("DRAW.GEM", "keep");
    RunResult r = Quillan(dir, {"draw"}, a.input);
    EXPECT_EQ(r.exit_status, 0);
    if (a.overwrite) {
      EXPECT_EQ(Row(r, 4), "Translating DRAW.PLT to DRAW.GEM");
      EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile({}, 0, 0));
    } else {
      EXPECT_EQ(Row(r, 4), "Translation Cancelled");
      EXPECT_EQ(Rows(r.standard_error).size(), 4u);
      EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
    }
  }
}

// Byte 3 is Ctrl-C. Unlike a refusal it leaves the prompt on the screen, followed by ^C, and ends
// with an error message and a status other than 0.
TEST(QuillanChecks, BreakKeyAtThePromptStopsWith255) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  RunResult r = Quillan(dir, {"draw"}, "\x03");
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(Row(r, 4), "DRAW.GEM Already Exists. Overwrite (Y/N)? ^C");
  EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

// ---------------------------------------------------------------- names

TEST(QuillanNames, LookupIgnoresCaseAndCreatesTheFormedName) {
  TempDir dir;
  dir.Write("draw.plt", Plot().End().bytes());
  RunResult r = Quillan(dir, {"Draw"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Translating DRAW.PLT to DRAW.GEM");
  // The input keeps its lower-case name, but a new output gets the upper-case one. The pair of
  // checks needs a file system that distinguishes case.
  EXPECT_TRUE(dir.Exists("DRAW.GEM"));
  EXPECT_FALSE(dir.Exists("draw.gem"));
}

// The existing file is found whatever its case, which is why the run needs the "y". It keeps its
// name, and no second file appears beside it.
TEST(QuillanNames, AnExistingOutputOfOtherCaseIsOverwrittenInPlace) {
  TempDir dir;
  dir.Write("Draw.Plt", Plot().End().bytes());
  dir.Write("draw.gem", "old");
  RunResult r = Quillan(dir, {"draw"}, "y");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.Read("draw.gem"), CompleteMetafile({}, 0, 0));
  EXPECT_FALSE(dir.Exists("DRAW.GEM"));
}

// Both kinds of slash separate directories, and directory names are matched without regard to
// case. The output goes into the directory found, under its upper-case name.
TEST(QuillanNames, DirectoriesOnThePathEitherSlash) {
  for (std::string arg : {"plots/draw", "PLOTS\\DRAW", "./Plots/../plots/draw"}) {
    SCOPED_TRACE(arg);
    TempDir dir;
    fs::create_directory(dir / "plots");
    dir.Write("plots/draw.plt", Plot().End().bytes());
    RunResult r = Quillan(dir, {arg});
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(dir.Read("plots/DRAW.GEM"), CompleteMetafile({}, 0, 0));
  }
}

TEST(QuillanNames, ALongArgumentKeepsItsFirst32Characters) {
  TempDir dir;
  std::string arg = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters
  std::string base = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  dir.Write(base + ".PLT", Plot().End().bytes());
  RunResult r = Quillan(dir, {arg});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(dir.Exists(base + ".GEM"));
  // The announcement is 88 characters: it wraps at column 80, and the
  // percentage line falls to row 7 while the completion stays on row 6.
  std::string line = "Translating " + base + ".PLT to " + base + ".GEM";
  std::vector<std::string> rows = Rows(r.standard_error);
  // The vector counts from 0, so rows[3] is screen row 4; the 8 characters beyond column 80
  // continue on row 5.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3], line.substr(0, 80));
  EXPECT_EQ(rows[4], line.substr(80));
  EXPECT_EQ(rows[5], "Translation is Complete");
  EXPECT_EQ(rows[6], "Translation is 0% Complete");
}

// The bytes of ß and ü pass unchanged. The argument's own .x is no substitute for the extension
// either: .PLT is appended after it.
TEST(QuillanNames, OnlyLettersAToZAreUpperCased) {
  TempDir dir;
  RunResult r = Quillan(dir, {"straße-ü_1.x"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Error: Can't Find STRAßE-ü_1.X.PLT");
}

// ---------------------------------------------------------------- faults of the host

TEST(QuillanHost, ADirectoryInPlaceOfAFileStopsWith5) {
  // The three blocks follow the order in which files are opened: with a bad plot no metafile is
  // created, and with a bad pen file the old metafile survives.
  const std::string kMessage = "ERROR: Disk/Directory Full or File is Write-Protected";
  {
    TempDir dir;
    fs::create_directory(dir / "DRAW.PLT");
    RunResult r = Quillan(dir);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(Row(r, 6), kMessage);
    EXPECT_FALSE(dir.Exists("DRAW.GEM"));
  }
  {
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().End().bytes());
    fs::create_directory(dir / "DRAW.GEM");
    // A directory counts as an existing output too, so the question comes first and the failure
    // after the "y".
    RunResult r = Quillan(dir, {"draw"}, "y");
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(Row(r, 6), kMessage);
  }
  {
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().End().bytes());
    dir.Write("DRAW.GEM", "keep");
    fs::create_directory(dir / "QUILLAN.PEN");
    RunResult r = Quillan(dir, {"draw"}, "y");
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
  }
}

}  // namespace
}  // namespace testing_support
