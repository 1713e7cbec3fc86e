// Every way a signal can end a run, in a pseudo-terminal and with no
// terminal: the terminal's settings come back, the whole records
// translated so far are in the output, and the process ends as the
// signal would; a wait on a pipe ends at once; a break is seen whenever
// it lands around the prompt's switch of the terminal's mode.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/boundary.h"
#include "tests/support/gem_format.h"
#include "tests/support/pcx_format.h"
#include "tests/support/programs.h"
#include "tests/support/vt_screen.h"
#include "tests/support/waiting_fifo.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr long kBufferBytes = static_cast<long>(kBuffer);
constexpr const char* kPrompt = "Overwrite (Y/N)? ";
constexpr const char* kProgress = "Translation is 0% Complete";

// The signals that end a process unless it catches them, but for SIGINT
// (the break) and SIGQUIT (an end at once with a core dump).
const std::vector<int> kFatalSignals = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

std::string SignalName(int signal_number) {
  static const std::map<int, std::string> kNames{
      {SIGTERM, "Term"}, {SIGHUP, "Hup"},   {SIGUSR1, "Usr1"},   {SIGUSR2, "Usr2"}, {SIGALRM, "Alrm"},
      {SIGXCPU, "Xcpu"}, {SIGVTALRM, "Vtalrm"}, {SIGPROF, "Prof"}, {SIGINT, "Int"},  {SIGQUIT, "Quit"}};
  auto it = kNames.find(signal_number);
  return it != kNames.end() ? it->second : "Signal" + std::to_string(signal_number);
}

constexpr int kLargeDraws = 4'200'000;  // 21 MB of plot

const Bytes& LargePlot() {
  static const Bytes plot = Draws(kLargeDraws).End().bytes();
  return plot;
}

// `run` signals the program once `output` has grown past a few buffers; a
// run that was over first (complete, status 0) is made again.
template <typename Run>
auto RunSignalledMidway(const std::filesystem::path& output, Run run) {
  return RunUntilItLands(
      run, [](const auto& result) { return result.signal_number != 0 || result.exit_status != 0; },
      [&] { std::filesystem::remove(output); });
}

// The metafile a run stopped by a signal leaves: the prologue and whole
// polyline records, the same as a complete run's.
void ExpectWholeRecords(const Bytes& gem) {
  ASSERT_GT(gem.size(), 90u);
  ASSERT_EQ((gem.size() - 90) % 16, 0u) << "ends inside a record at " << gem.size();
  int records = static_cast<int>((gem.size() - 90) / 16);
  EXPECT_EQ(gem, UnfinishedMetafile(DrawBody(records)));
}

class SignalDuringConversion : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringConversion, LeavesTheTranslatedRecordsWhole) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  RunResult r = RunSignalledMidway(dir / "DRAW.GEM", [&] {
    return RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, {},
                              SignalWhen{GetParam(), dir / "DRAW.GEM", 3 * kBufferBytes + 100});
  });
  EXPECT_EQ(r.signal_number, GetParam()) << "ends as the signal does";
  EXPECT_EQ(Row(r, 4), "Translating DRAW.PLT to DRAW.GEM") << "the screen is written out";
  EXPECT_EQ(Row(r, 6).rfind("Translation is ", 0), 0u);
  ExpectWholeRecords(dir.Read("DRAW.GEM"));
  EXPECT_LT(dir.Read("DRAW.GEM").size(), 90u + 16u * kLargeDraws) << "stopped before the end";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringConversion, ::testing::ValuesIn(kFatalSignals),
                         [](const auto& p) { return SignalName(p.param); });

// Where the thread that reads ahead cannot be started, the signals the
// start held off while it tried are let through again.
TEST(SignalDuringConversion, WithNoThreadToSpareASignalStillEndsTheRun) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  RunResult r = RunSignalledMidway(dir / "DRAW.GEM", [&] {
    return RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, Limits{.no_threads = true},
                              SignalWhen{SIGTERM, dir / "DRAW.GEM", 3 * kBufferBytes + 100});
  });
  EXPECT_EQ(r.signal_number, SIGTERM);
  ExpectWholeRecords(dir.Read("DRAW.GEM"));
}

TEST(SignalDuringConversion, SigintWithNoTerminalIsABreakAfterAWholeRecord) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  RunResult r = RunSignalledMidway(dir / "DRAW.GEM", [&] {
    return RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, {}, SignalWhen{SIGINT, dir / "DRAW.GEM", 3 * kBufferBytes});
  });
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
  ExpectWholeRecords(dir.Read("DRAW.GEM"));
}

TEST(SignalDuringConversion, MervaneLeavesWholeRows) {
  // 21 MB of identical noisy rows: each is encoded to the same bytes.
  RowBytes row;
  for (int i = 0; i < 700; ++i) row.push_back(static_cast<std::uint8_t>(i * 37 % 251));
  constexpr int kWidth = 5472, kMaxRow = 32510, kRows = 30000;
  Raster many(kWidth, kMaxRow);
  for (int r = 0; r < kRows; ++r) many.Add(row);
  Bytes raster = many.End().bytes();
  TempDir dir;
  dir.Write("ONE.PRP", Raster(kWidth, kMaxRow).Add(row).End().bytes());
  ASSERT_EQ(RunWithoutTerminal(kMervane, {"one"}, dir.path()).exit_status, 0);
  Bytes one = dir.Read("ONE.PCX");
  std::size_t encoded_row = one.size() - 128;

  dir.Write("SCAN.PRP", raster);
  RunResult r = RunSignalledMidway(dir / "SCAN.PCX", [&] {
    return RunWithoutTerminal(kMervane, {"scan"}, dir.path(), {}, {}, SignalWhen{SIGTERM, dir / "SCAN.PCX", 3 * kBufferBytes});
  });
  EXPECT_EQ(r.signal_number, SIGTERM);
  Bytes image = dir.Read("SCAN.PCX");
  ASSERT_GT(image.size(), 128u);
  EXPECT_EQ((image.size() - 128) % encoded_row, 0u) << "ends inside a row at " << image.size();
  EXPECT_LT(image.size(), 128 + encoded_row * kRows);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), image.begin())) << "header and first row";
}

// ---------------------------------------------------------------- at the prompt and mid-run



class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, AtThePromptRestoresTheTerminalAndLeavesTheOutput) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  TerminalRun run = RunInTerminal(kQuillan, {"draw"}, dir.path(), {.wait_for = kPrompt, .signal_after_keys = GetParam()});
  EXPECT_EQ(run.signal_number, GetParam());
  EXPECT_TRUE(run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_P(FatalSignal, MidRunRestoresTheTerminalAndWritesWholeRecords) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  TerminalRun run = RunSignalledMidway(dir / "DRAW.GEM", [&] {
    return RunInTerminal(kQuillan, {"draw"}, dir.path(), {.signal_when = {GetParam(), dir / "DRAW.GEM", 3 * kBufferBytes}});
  });
  EXPECT_EQ(run.signal_number, GetParam());
  EXPECT_TRUE(run.echo_restored);
  ExpectWholeRecords(dir.Read("DRAW.GEM"));
}

TEST_P(FatalSignal, AtThePromptWithNoTerminalLeavesTheOutput) {
  // Standard input is a pipe that never brings the answer.
  TempDir dir;
  WaitingFifo answer(dir, "answer");
  ASSERT_TRUE(answer.ready());
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  std::string command = "exec '" + kQuillan.string() + "' draw <answer";
  RunResult r = RunWithoutTerminal("/bin/sh", {"-c", command}, dir.path(), {}, {},
                                   {.signal_number = GetParam(), .file = dir / "DRAW.PLT", .after_ms = 300});
  EXPECT_EQ(r.signal_number, GetParam());
  EXPECT_EQ(Row(r, 4), "DRAW.GEM Already Exists. Overwrite (Y/N)?") << "the screen is written out";
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::ValuesIn(kFatalSignals),
                         [](const auto& p) { return SignalName(p.param); });

// SIGQUIT asks for an end at once with a core dump: the terminal comes
// back, and what the output buffer held is not written.
TEST(QuitSignal, EndsAtOnceAndRestoresTheTerminal) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  TerminalRun run = RunInTerminal(kQuillan, {"draw"}, dir.path(), {.signal_when = {SIGQUIT, dir / "DRAW.GEM", 1}});
  EXPECT_EQ(run.signal_number, SIGQUIT);
  EXPECT_TRUE(run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM").size() % kBuffer, 0u) << "whole buffers only, those written before";
}

// ---------------------------------------------------------------- more than one signal

struct TwoSignals {
  const char* name;
  int first, second;
};

void PrintTo(const TwoSignals& c, std::ostream* os) { *os << c.name; }

class SecondSignal : public ::testing::TestWithParam<TwoSignals> {};

TEST_P(SecondSignal, WaitsWithTheFirstDuringALongConversion) {
  TempDir dir;
  dir.Write("DRAW.PLT", LargePlot());
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, {},
                                   {GetParam().first, dir / "DRAW.GEM", 3 * kBufferBytes, GetParam().second});
  // Both are pending when the process next runs; it ends as the one it
  // took first, which the kernel chooses.
  EXPECT_TRUE(r.signal_number == GetParam().first || r.signal_number == GetParam().second) << r.signal_number;
  ExpectWholeRecords(dir.Read("DRAW.GEM"));
  EXPECT_GT(dir.Read("DRAW.GEM").size(), 3u * kBuffer) << "the buffer was written out";
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondSignal,
                         ::testing::Values(TwoSignals{"TermThenHup", SIGTERM, SIGHUP},
                                           TwoSignals{"TermTwice", SIGTERM, SIGTERM},
                                           TwoSignals{"HupThenUsr1", SIGHUP, SIGUSR1}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- waits on a pipe

struct WaitCase {
  const char* name;
  int first, second;  // the signals sent once the metafile exists
  int status;         // -1: ends as one of them
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ReadOfAPipe : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ReadOfAPipe, EndsAtOnceWithTheRecordsTranslated) {
  TempDir dir;
  WaitingFifo fifo(dir, "DRAW.PLT");
  ASSERT_TRUE(fifo.ready());
  const WaitCase& c = GetParam();
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, {}, {c.first, dir / "DRAW.GEM", 0, c.second});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait ended";
  if (c.status < 0) {
    EXPECT_TRUE(r.signal_number == c.first || (c.second != 0 && r.signal_number == c.second)) << r.signal_number;
  } else {
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
  }
  EXPECT_EQ(dir.Read("DRAW.GEM"), UnfinishedMetafile({})) << "the prologue, written out";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReadOfAPipe,
    ::testing::Values(WaitCase{"Term", SIGTERM, 0, -1}, WaitCase{"Hup", SIGHUP, 0, -1},
                      WaitCase{"TermThenHup", SIGTERM, SIGHUP, -1}, WaitCase{"TermTwice", SIGTERM, SIGTERM, -1},
                      WaitCase{"Alrm", SIGALRM, 0, -1}, WaitCase{"IntIsABreak", SIGINT, 0, 255}),
    [](const auto& p) { return std::string(p.param.name); });


TEST(ReadOfAPipe, CtrlCInATerminalIsABreak) {
  TempDir dir;
  WaitingFifo fifo(dir, "DRAW.PLT");
  ASSERT_TRUE(fifo.ready());
  TerminalRun run = RunInTerminal(kQuillan, {"draw"}, dir.path(), {.wait_for = kProgress, .delay_us = 100000, .keys = "\x03"});
  VtScreen screen(80);
  screen.Feed(run.output);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(screen.Row(6), "ERROR: Unknown Error in Input File");
  EXPECT_TRUE(run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM"), UnfinishedMetafile({}));
}

TEST(ReadOfAPipe, APenWidthFileThatWaitsEndsAtABreakOrASignal) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(SignalName(signal_number));
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().Pen(1).End().bytes());
    WaitingFifo fifo(dir, "QUILLAN.PEN");
    ASSERT_TRUE(fifo.ready());
    TerminalRun run =
        RunInTerminal(kQuillan, {"draw"}, dir.path(), {.wait_for = kProgress, .signal_after_keys = signal_number});
    if (signal_number == SIGINT) {
      EXPECT_EQ(run.exit_status, 255);
    } else {
      EXPECT_EQ(run.signal_number, signal_number);
    }
    EXPECT_TRUE(run.echo_restored);
    EXPECT_FALSE(dir.Exists("DRAW.GEM")) << "the pen width file comes before the metafile";
  }
}

// A write that waits for room (a pipe nobody reads) cannot write the
// records out: a termination signal ends the process at once, and a break
// stops the run as it does anywhere.
TEST(WriteToAPipe, ATerminationSignalOrABreakEndsTheWaitAtOnce) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(SignalName(signal_number));
    TempDir dir;
    dir.Write("DRAW.PLT", Draws(1'000'000).End().bytes());
    std::string fifo = (dir / "DRAW.GEM").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // there, and never reading
    ASSERT_GE(reader, 0);
    TerminalRun run = RunInTerminal(kQuillan, {"draw"}, dir.path(),
                                    {.wait_for = kPrompt, .keys = "y", .signal_after_keys = signal_number});
    close(reader);
    VtScreen screen(80);
    screen.Feed(run.output);
    if (signal_number == SIGINT) {
      EXPECT_EQ(run.exit_status, 255) << "not killed at the time limit";
      EXPECT_NE(run.output.find("% Complete^C"), std::string::npos);
      EXPECT_EQ(screen.Row(6), "ERROR: Unknown Error in Input File");
    } else {
      EXPECT_EQ(run.signal_number, SIGTERM) << "not killed at the time limit";
    }
    EXPECT_TRUE(run.echo_restored);
  }
}

// ---------------------------------------------------------------- a break around the prompt

// The prompt is written while the terminal still turns Ctrl-C into
// SIGINT, and the key read then takes it as a byte: either way, wherever
// it lands, it is a break.
class BreakAroundThePrompt : public ::testing::TestWithParam<int> {};

TEST_P(BreakAroundThePrompt, IsSeenWhereverItLands) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  dir.Write("DRAW.GEM", "keep");
  TerminalRun run =
      RunInTerminal(kQuillan, {"draw"}, dir.path(), {.wait_for = kPrompt, .delay_us = GetParam(), .keys = "\x03"});
  VtScreen screen(80);
  screen.Feed(run.output);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(screen.Row(4), "DRAW.GEM Already Exists. Overwrite (Y/N)? ^C");
  EXPECT_EQ(screen.Row(6), "ERROR: Unknown Error in Input File");
  EXPECT_TRUE(run.echo_restored);
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

INSTANTIATE_TEST_SUITE_P(Microseconds, BreakAroundThePrompt,
                         ::testing::Values(0, 10, 20, 50, 100, 200, 300, 500, 1000, 2000, 5000, 20000));

}  // namespace
}  // namespace testing_support
