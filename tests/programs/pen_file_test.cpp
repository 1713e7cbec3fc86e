// The pen width file QUILLAN.PEN, seen through the line-width records of
// a plot that selects every pen in turn.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

using Widths = PenWidths;
constexpr Widths kDefaults = kDefaultPenWidths;

// Pens count from 1 and the array from 0, so {3, 6} sets w[2] to 6. Pens must lie in 1 to 16;
// those not listed keep their default.
Widths With(std::initializer_list<std::pair<int, int>> changes) {
  Widths w = kDefaults;
  for (auto [pen, width] : changes) w[static_cast<std::size_t>(pen - 1)] = width;
  return w;
}

// Holds for a plot that selects the pens in order and draws nothing: one line-width record per
// pen, with both extents left at 0.
Bytes MetafileFor(const Widths& widths) {
  Words body;
  for (int w : widths) {
    Words record = LineWidth(w);
    body.insert(body.end(), record.begin(), record.end());
  }
  return CompleteMetafile(body, 0, 0);
}

struct PenCase {
  const char* name;
  // The whole content of QUILLAN.PEN, line ends included, since these are part of what is tested.
  std::string text;
  std::optional<Widths> widths;  // none: the run stops
  // Read just when widths is empty; 106 stands for text that is no number, 201 for a number
  // outside 16 bits.
  int code = 0;
};

void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }

class PenFile : public ::testing::TestWithParam<PenCase> {};

// The metafile exists beforehand, so the run has to ask and gets "y". Its old content shows how
// far a failing run came: the pen file is read in full before the output is touched, even when the
// bad line is the second one.
TEST_P(PenFile, GivesTheWidthsOrStops) {
  const PenCase& c = GetParam();
  TempDir dir;
  dir.Write("DRAW.PLT", EveryPenPlot());
  dir.Write("QUILLAN.PEN", c.text);
  dir.Write("DRAW.GEM", "keep");
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), "y");
  if (c.widths) {
    EXPECT_EQ(r.exit_status, 0) << Row(r, 6);
    EXPECT_EQ(dir.Read("DRAW.GEM"), MetafileFor(*c.widths));
  } else {
    EXPECT_EQ(r.exit_status, c.code);
    EXPECT_EQ(Row(r, 6), c.code == 106 ? "ERROR: Illegal Characters in QUILLAN.PEN?"
                                       : "ERROR: Unknown Error in Input File");
    EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'})) << "the metafile is left untouched";
  }
}

// Lines(17, 100) gives 100 to 116, one number per line.
std::string Lines(int count, int first) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(first + i) + "\r\n";
  return text;
}

// The counterpart of Lines: pen 1 gets first, pen 2 first + 1. It stops at 16 pens, so a
// seventeenth line has no effect.
Widths Counting(int count, int first) {
  Widths w = kDefaults;
  for (int i = 0; i < count && i < 16; ++i) w[static_cast<std::size_t>(i)] = first + i;
  return w;
}

// A number is read as 32 bits and then checked for 16: $ffff8000 is -32768 and passes, while $FFFF
// is 65535 and gives 201. What does not fit 32 bits gives 106, like a malformed number. Blank
// lines before a number are skipped, but one at the end of the text reads as 0. The rest of a line
// is dropped up to a carriage return, so with line feeds alone the first number is the last one
// read. The literal after \x1a is split because the hex escape would swallow the 9.
INSTANTIATE_TEST_SUITE_P(
    Texts, PenFile,
    ::testing::Values(
        PenCase{"Empty", "", kDefaults}, PenCase{"ThreeLines", "2\r\n4\r\n6\r\n", With({{1, 2}, {2, 4}, {3, 6}})},
        PenCase{"TrailingEmptyLineGivesZero", "2\r\n4\r\n6\r\n\r\n", With({{1, 2}, {2, 4}, {3, 6}, {4, 0}})},
        PenCase{"CtrlZEndsTheText", "2\r\n4\r\n6\r\n\x1a" "9\r\n", With({{1, 2}, {2, 4}, {3, 6}})},
        PenCase{"BlankLineIsPassedOver", "2\r\n\r\n4\r\n", With({{1, 2}, {2, 4}})},
        PenCase{"RestOfTheLineIgnored", "7 9\r\n", With({{1, 7}})},
        PenCase{"SignsAndHex", "+15\r\n-3\r\n$1E\r\n-$10\r\n$ffff8000\r\n", With({{1, 15}, {2, -3}, {3, 30}, {4, -16}, {5, -32768}})},
        PenCase{"LineFeedsAloneReadOnePen", "2\n4\n6\n", With({{1, 2}})},
        PenCase{"CarriageReturnsAlone", "2\r4\r", With({{1, 2}, {2, 4}})},
        PenCase{"LeadingBlanksAndTabs", "  \t 12  junk\r\n", With({{1, 12}})},
        PenCase{"NoLineEndAtTheEnd", "3\r\n5", With({{1, 3}, {2, 5}})},
        PenCase{"SeventeenLines", Lines(17, 100), Counting(16, 100)},
        PenCase{"OnlyFirst32CharactersCount", std::string(32, '0') + "99\r\n", With({{1, 0}})},
        PenCase{"ExtremesOf16Bits", "32767\r\n-32768\r\n", With({{1, 32767}, {2, -32768}})},
        PenCase{"TooLargeFor16Bits", "40000\r\n", std::nullopt, 201},
        PenCase{"HexTooLargeFor16Bits", "$FFFF\r\n", std::nullopt, 201},
        PenCase{"TooLargeFor32Bits", "99999999999\r\n", std::nullopt, 106},
        PenCase{"HexTooLargeFor32Bits", "$100000000\r\n", std::nullopt, 106},
        PenCase{"Fraction", "7.5\r\n", std::nullopt, 106},
        PenCase{"DigitsThenLetters", "1\r\n12abc\r\n", std::nullopt, 106},
        PenCase{"Letters", "abc\r\n", std::nullopt, 106}, PenCase{"LoneSign", "-\r\n", std::nullopt, 106},
        PenCase{"LoneDollar", "$\r\n", std::nullopt, 106}, PenCase{"BadHexDigit", "$1G\r\n", std::nullopt, 106}),
    [](const auto& p) { return std::string(p.param.name); });

// There is no metafile to overwrite, so the run needs no answer.
TEST(PenFileLookup, NoFileKeepsTheDefaults) {
  TempDir dir;
  dir.Write("DRAW.PLT", EveryPenPlot());
  EXPECT_EQ(RunWithoutTerminal(kQuillan, {"draw"}, dir.path()).exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), MetafileFor(kDefaults));
}

// One line sets pen 1; the other pens keep their defaults.
TEST(PenFileLookup, FoundWhateverItsCase) {
  TempDir dir;
  dir.Write("DRAW.PLT", EveryPenPlot());
  dir.Write("quillan.pen", "77\r\n");
  EXPECT_EQ(RunWithoutTerminal(kQuillan, {"draw"}, dir.path()).exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), MetafileFor(With({{1, 77}})));
}

// Pen 2 takes its width from the second line. It is the one pen selected, so the metafile holds a
// single record.
TEST(PenFileLookup, NegativeWidthIsWrittenUnchanged) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Pen(2).End().bytes());
  dir.Write("QUILLAN.PEN", "1\r\n-5\r\n");
  EXPECT_EQ(RunWithoutTerminal(kQuillan, {"draw"}, dir.path()).exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(LineWidth(-5), 0, 0));
}

}  // namespace
}  // namespace testing_support
