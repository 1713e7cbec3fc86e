// Both programs in a pseudo-terminal, as a user at a terminal sees them:
// the screen rows, the bells, the one-key prompt, the terminal settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"
#include "tests/support/vt_screen.h"

namespace testing_support {
namespace {

// Scripts that give this as wait_for send the key or signal only once the prompt has been output.
// Those that leave it out type ahead, which is a case of its own.
constexpr const char* kPrompt = "Overwrite (Y/N)? ";

// Exit status, restored echo, unread input and the raw byte stream are judged from run; what a
// user would finally see is judged from screen.
struct Screen {
  TerminalRun run;
  VtScreen screen;
};

// Replays the complete output of the finished run through a screen as wide as the script's
// terminal. Row checks therefore see only the final state: text drawn over earlier is gone from
// screen, and a test that needs it has to search run.output.
Screen RunQuillan(const TempDir& dir, std::vector<std::string> args, const TerminalScript& script = {}) {
  TerminalRun run = RunInTerminal(kQuillan, args, dir.path(), script);
  VtScreen screen(script.columns);
  screen.Feed(run.output);
  return {run, screen};
}

class TerminalWidth : public ::testing::TestWithParam<int> {};

TEST_P(TerminalWidth, ACompleteRunShowsSixRows) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).End().bytes());
  Screen s = RunQuillan(dir, {"draw"}, {.columns = GetParam()});
  EXPECT_EQ(s.run.exit_status, 0);
  EXPECT_EQ(s.screen.Row(1), kQuillanBanner);
  EXPECT_EQ(s.screen.Row(2), kSecondBanner);
  EXPECT_EQ(s.screen.Row(3), "");
  EXPECT_EQ(s.screen.Row(4), "Translating DRAW.PLT to DRAW.GEM");
  EXPECT_EQ(s.screen.Row(5), "");
  EXPECT_EQ(s.screen.Row(6), "Translation is Complete");
  EXPECT_EQ(s.screen.Row(7), "");
  EXPECT_EQ(s.screen.cursor_row(), 7);
  EXPECT_EQ(s.screen.cursor_column(), 1);
  EXPECT_EQ(s.screen.bells(), 0);
  EXPECT_EQ(s.screen.unknown_sequences(), 0);
  EXPECT_TRUE(s.run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 1, 1), 1, 1));
}

// The name is sized to fill the line exactly: 12 + 28 + 4 + 4 + 28 + 4 = 80. The full line pushes
// what follows one row down, so the 0% text lands on row 7, while the final text is still placed
// on row 6. That is why both texts remain on the screen. The same rows are expected at 132
// columns, so the break at 80 cannot be left to the terminal.
TEST_P(TerminalWidth, ALongNameWrapsAtColumn80) {
  TempDir dir;
  std::string base(28, 'N');
  dir.Write(base + ".PLT", Plot().End().bytes());
  Screen s = RunQuillan(dir, {base}, {.columns = GetParam()});
  std::string line = "Translating " + base + ".PLT to " + base + ".GEM";  // 80 characters
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(s.screen.Row(4), line);
  EXPECT_EQ(s.screen.Row(5), "");
  EXPECT_EQ(s.screen.Row(6), "Translation is Complete");
  EXPECT_EQ(s.screen.Row(7), "Translation is 0% Complete");
  EXPECT_EQ(s.screen.cursor_row(), 7);
}

// The plot has no End(), so the conversion runs out of input after one draw. That is reported as a
// read error with status 100, and its text has to cover the whole progress line on row 6.
TEST_P(TerminalWidth, AnErrorReplacesRow6WithABell) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).bytes());
  Screen s = RunQuillan(dir, {"draw"}, {.columns = GetParam()});
  EXPECT_EQ(s.run.exit_status, 100);
  EXPECT_EQ(s.screen.Row(6), "ERROR: Disk Read Error");
  EXPECT_EQ(s.screen.bells(), 1);
  EXPECT_EQ(s.screen.cursor_row(), 7);
  EXPECT_EQ(s.screen.cursor_column(), 1);
  EXPECT_EQ(s.run.output.find("Runtime error"), std::string::npos);
}

// Both widths share one set of expectations: the layout must not depend on how wide the terminal
// is.
INSTANTIATE_TEST_SUITE_P(Columns, TerminalWidth, ::testing::Values(80, 132));

// These checks fail before row 6 is reached: the message is on row 4, the cursor stops on row 5,
// and the exit status in the first case is still 0, unlike errors during a conversion.
TEST(Terminal, ChecksRingTheBell) {
  {
    TempDir dir;
    Screen s = RunQuillan(dir, {});
    EXPECT_EQ(s.screen.Row(4), "Error: No .PLT File Specified");
    EXPECT_EQ(s.screen.bells(), 1);
    EXPECT_EQ(s.screen.cursor_row(), 5);
    EXPECT_EQ(s.run.exit_status, 0);
  }
  {
    TempDir dir;
    Screen s = RunQuillan(dir, {"draw"});
    EXPECT_EQ(s.screen.Row(4), "Error: Can't Find DRAW.PLT");
    EXPECT_EQ(s.screen.bells(), 1);
    EXPECT_EQ(s.screen.cursor_row(), 5);
  }
}

// bytes is everything the terminal sends for one key press, which may be several bytes; overwrite
// is whether that key counts as a yes.
struct Key {
  const char* name;
  std::string bytes;
  bool overwrite;
};

// Failure messages show the name, as the raw bytes may hold escape sequences.
void PrintTo(const Key& c, std::ostream* os) { *os << c.name; }

class PromptKey : public ::testing::TestWithParam<Key> {};

// A reader that took one byte per key would cancel correctly on F5 but leave "[15~" behind for the
// shell, so the unread input is checked as well as the decision.
TEST_P(PromptKey, OneKeyDecidesAndNothingIsLeftInTheInput) {
  const Key& k = GetParam();
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  Screen s = RunQuillan(dir, {"draw"}, {.wait_for = kPrompt, .keys = k.bytes});
  EXPECT_EQ(s.run.exit_status, 0);
  EXPECT_TRUE(s.run.echo_restored);
  EXPECT_EQ(s.screen.bells(), 1) << "the prompt's bell";
  if (k.overwrite) {
    EXPECT_EQ(s.screen.Row(4), "Translating DRAW.PLT to DRAW.GEM");
    EXPECT_EQ(s.screen.Row(6), "Translation is Complete");
    EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile({}, 0, 0));
  } else {
    EXPECT_EQ(s.screen.Row(4), "Translation Cancelled");
    EXPECT_EQ(s.screen.cursor_row(), 5);
    EXPECT_EQ(s.screen.cursor_column(), 1);
    EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
  }
  EXPECT_EQ(s.run.leftover_input, "") << "the whole key is consumed";
}

// Escape alone is also the first byte of F1, F5 and CursorUp, so the reader has to tell a lone
// escape from the start of a sequence. The umlaut is two bytes of UTF-8 and must be taken as a
// pair. Only y and Y overwrite.
INSTANTIATE_TEST_SUITE_P(Keys, PromptKey,
                         ::testing::Values(Key{"LowerY", "y", true}, Key{"UpperY", "Y", true},
                                           Key{"LowerN", "n", false}, Key{"Enter", "\r", false},
                                           Key{"Escape", "\x1b", false}, Key{"F1", "\x1bOP", false},
                                           Key{"F5", "\x1b[15~", false}, Key{"CursorUp", "\x1b[A", false},
                                           Key{"UmlautIsOneKey", "\xc3\xbc", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// No wait_for: the key may arrive before the prompt is shown. Discarding pending input when the
// prompt starts would lose it and leave the run waiting.
TEST(Terminal, AKeyTypedAheadAnswersThePrompt) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  Screen s = RunQuillan(dir, {"draw"}, {.keys = "y"});
  EXPECT_EQ(s.run.exit_status, 0);
  EXPECT_EQ(s.screen.Row(4), "Translating DRAW.PLT to DRAW.GEM");
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile({}, 0, 0));
}

TEST(Terminal, CtrlCAtThePromptStopsWith255) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  Screen s = RunQuillan(dir, {"draw"}, {.wait_for = kPrompt, .keys = "\x03"});
  EXPECT_EQ(s.run.exit_status, 255);
  EXPECT_EQ(s.screen.Row(4), "DRAW.GEM Already Exists. Overwrite (Y/N)? ^C");
  EXPECT_EQ(s.screen.Row(5), "");
  EXPECT_EQ(s.screen.Row(6), "ERROR: Unknown Error in Input File");
  // One bell for the prompt and one for the error.
  EXPECT_EQ(s.screen.bells(), 2);
  EXPECT_TRUE(s.run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

// The signal is sent to the program directly, not typed, so this break does not arrive as a byte
// in the input.
TEST(Terminal, SigintAtThePromptIsABreakToo) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  Screen s = RunQuillan(dir, {"draw"}, {.wait_for = kPrompt, .signal_after_keys = SIGINT});
  EXPECT_EQ(s.run.exit_status, 255);
  EXPECT_EQ(s.screen.Row(6), "ERROR: Unknown Error in Input File");
  EXPECT_TRUE(s.run.echo_restored);
}

TEST(Terminal, ThePercentageGrowsOneUpdateAtATimeToHundred) {
  // Over 21,474,836 bytes, position times 100 no longer fits 32 bits.
  TempDir dir;
  Plot plot;
  // At five bytes a draw this is about 25 MB, past the limit above: 25,000,000 times 100 is
  // 2,500,000,000, more than the signed 32-bit maximum of 2,147,483,647. Far fewer draws would no
  // longer test the overflow.
  constexpr int kDraws = 5'000'000;
  for (int i = 0; i < kDraws; ++i) plot.Draw(static_cast<std::int16_t>(i % 100), 1);
  dir.Write("DRAW.PLT", plot.End().bytes());
  Screen s = RunQuillan(dir, {"draw"});
  ASSERT_EQ(s.run.exit_status, 0);
  std::vector<int> shown;
  // "Translation is " takes 15 columns, so the number starts at row 6, column 16. Each update
  // moves there and rewrites from the number on, which lets atoi read it directly after the
  // sequence and stop at the percent sign.
  const std::string kUpdate = "\x1b[6;16H";
  for (std::size_t at = s.run.output.find(kUpdate); at != std::string::npos; at = s.run.output.find(kUpdate, at + 1))
    shown.push_back(std::atoi(s.run.output.c_str() + at + kUpdate.size()));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 100);
  EXPECT_LE(shown.size(), 100u);
  // is_sorted accepts equal neighbours, so adjacent_find is needed to rule out an update that
  // repeats a number.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
              std::adjacent_find(shown.begin(), shown.end()) == shown.end())
      << "each update shows a larger number";
  EXPECT_EQ(s.screen.Row(6), "Translation is Complete");
}

// An attempt counts only if it failed and left a metafile. Between attempts the metafile is
// removed; otherwise the next run would stop at the overwrite prompt, and the old file would
// satisfy the check for a new one.
TEST(Terminal, CtrlCDuringTheConversionStopsAtTheNextProgressUpdate) {
  TempDir dir;
  Plot plot;
  constexpr int kDraws = 4'000'000;
  for (int i = 0; i < kDraws; ++i) plot.Draw(static_cast<std::int16_t>(i % 1000), 7);
  dir.Write("DRAW.PLT", plot.End().bytes());
  // The 0% is shown before the metafile is made: a break that lands that
  // early leaves none, and one after the end is never seen.
  Screen s = RunUntilItLands(
      [&] { return RunQuillan(dir, {"draw"}, {.wait_for = "Translation is 0% Complete", .keys = "\x03"}); },
      [&](const Screen& r) { return r.run.exit_status != 0 && dir.Exists("DRAW.GEM"); },
      [&] { std::filesystem::remove(dir / "DRAW.GEM"); });
  EXPECT_EQ(s.run.exit_status, 255);
  EXPECT_NE(s.run.output.find("% Complete^C\r"), std::string::npos) << "^C right after a progress update";
  EXPECT_EQ(s.screen.Row(6), "ERROR: Unknown Error in Input File");
  EXPECT_EQ(s.screen.bells(), 1);
  EXPECT_TRUE(s.run.echo_restored);
  // Every record translated before the break is in the metafile.
  Bytes gem = dir.Read("DRAW.GEM");
  // The prologue is 90 bytes and each polyline record 16, so a file cut between records has a size
  // of 90 + 16n.
  ASSERT_GT(gem.size(), 90u);
  EXPECT_EQ((gem.size() - 90) % 16, 0u);
  EXPECT_LT(gem.size(), 90u + 16u * kDraws);
  // The first two draws, i = 0 and i = 1, go to (0, 7) and (1, 7), starting from the origin.
  Bytes first = UnfinishedMetafile(Join({Polyline(0, 0, 0, 7), Polyline(0, 7, 1, 7)}));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), gem.begin()));
}

TEST(Terminal, ADescriptorLimitStopsWith4) {
  // The terminal takes the one free descriptor: first the pen width file,
  // then, without one, the plot finds none.
  for (bool pen_file : {true, false}) {
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().End().bytes());
    if (pen_file) dir.Write("QUILLAN.PEN", "3\r\n");
    Screen s = RunQuillan(dir, {"draw"}, {.limits = {.free_descriptors = 1}});
    EXPECT_EQ(s.run.exit_status, 4);
    EXPECT_EQ(s.screen.Row(6), "ERROR: Too Many Files Open");
    EXPECT_FALSE(dir.Exists("DRAW.GEM"));
    EXPECT_TRUE(s.run.echo_restored);
  }
}

TEST(Terminal, ACaseBlindSearchWithNoDescriptorLeavesTheOpenToTell) {
  // The terminal takes the one free descriptor, and the plot's exact name
  // is not on the disk: finding draw.plt needs a directory stream that
  // cannot be had. That is no "Can't Find": the open reports 4.
  TempDir dir;
  dir.Write("draw.plt", Plot().End().bytes());
  Screen s = RunQuillan(dir, {"draw"}, {.limits = {.free_descriptors = 1}});
  EXPECT_EQ(s.run.exit_status, 4);
  EXPECT_EQ(s.screen.Row(4), "Translating DRAW.PLT to DRAW.GEM");
  EXPECT_EQ(s.screen.Row(6), "ERROR: Too Many Files Open");
  EXPECT_FALSE(dir.Exists("DRAW.GEM"));
}

// The name holds an erase-screen sequence, a title sequence ended by a bell, and U+009B, the
// one-character form of the escape and bracket. Each escape and the U+009B become a question mark,
// and the bell takes no column. The banner still on row 1 shows that nothing was erased. The
// second bell is the error's own.
TEST(Terminal, NamesCannotSteerTheTerminal) {
  TempDir dir;
  Screen s = RunQuillan(dir, {"\x1b[2J\x1b]0;x\x07y\xc2\x9b"});
  EXPECT_EQ(s.screen.Row(1), kQuillanBanner);
  EXPECT_EQ(s.screen.Row(4), "Error: Can't Find ?[2J?]0;XY?.PLT");
  EXPECT_EQ(s.screen.unknown_sequences(), 0);
  EXPECT_EQ(s.screen.bells(), 2) << "a bell in the name still rings";
}

// Only the t is upper-cased; the two-byte letters pass through unchanged. The file on disk has a
// small t, so it is found only by the search that ignores case.
TEST(Terminal, Utf8NamesTakeOneColumnACharacter) {
  TempDir dir;
  std::string name = "\xc3\xa9t\xc3\xa9";  // été
  dir.Write(name + ".PLT", Plot().End().bytes());
  Screen s = RunQuillan(dir, {name});
  EXPECT_EQ(s.run.exit_status, 0);
  EXPECT_EQ(s.screen.Row(4), "Translating \xc3\xa9T\xc3\xa9.PLT to \xc3\xa9T\xc3\xa9.GEM");
}

TEST(Terminal, WithStandardErrorRedirectedTheScreenGoesThereAndKeysStillCome) {
  // Two runs side by side in one terminal must not draw over each other:
  // with standard error elsewhere, the screen is kept for it; the key is
  // still read from the terminal that standard input is.
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(2, 2).End().bytes());
  dir.Write("DRAW.GEM", "keep");
  // exec replaces the shell, so the exit status is the program's own. The key is sent without
  // waiting, because the prompt goes to screen.txt and would never show up in the terminal's
  // output.
  TerminalRun run = RunInTerminal("/bin/sh", {"-c", "exec '" + kQuillan.string() + "' draw 2>screen.txt"}, dir.path(),
                                  {.keys = "y"});
  EXPECT_EQ(run.exit_status, 0);
  // The terminal may echo the key typed ahead; the program draws nothing.
  EXPECT_TRUE(run.output == "" || run.output == "y") << run.output;
  Bytes screen = dir.Read("screen.txt");
  std::vector<std::string> rows = Rows(std::string(screen.begin(), screen.end()));
  ASSERT_EQ(rows.size(), 6u);
  // rows counts from 0, so rows[3] is screen row 4.
  EXPECT_EQ(rows[3], "Translating DRAW.PLT to DRAW.GEM") << "the prompt was answered from the terminal";
  EXPECT_EQ(rows[5], "Translation is Complete");
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 2, 2), 2, 2));
  EXPECT_TRUE(run.echo_restored);
}

TEST(Terminal, MervaneShowsItsOwnTexts) {
  TempDir dir;
  TerminalRun run = RunInTerminal(kMervane, {}, dir.path());
  VtScreen screen(80);
  screen.Feed(run.output);
  EXPECT_EQ(screen.Row(1), kMervaneBanner);
  EXPECT_EQ(screen.Row(4), "Error: No .PRP File Specified");
  EXPECT_EQ(screen.bells(), 1);
}

}  // namespace
}  // namespace testing_support
