// Which failure a stop reports, when more than one happened: each row
// names the faults in the order the run meets them, and gives the exit
// status (or the signal) and the metafile bytes that stay.
#include <gtest/gtest.h>

#include <csignal>

#include "plot/plot_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/support/boundary.h"
#include "tests/support/gem_format.h"

namespace fault_host {
namespace {

using testing_support::Draws;
using testing_support::DrawBody;
using testing_support::Join;
using testing_support::LineWidth;
using testing_support::Plot;
using testing_support::Polyline;
using testing_support::Prefix;
using testing_support::UnfinishedMetafile;
using testing_support::Unpatched;

// Output offsets of a plot's records: the prologue ends at 90, a polyline
// takes 16 bytes and a line-width record 12, of which the first 8 (its
// head words) are written before the pen is tested.
constexpr long long kFirstRecord = 90;

struct StopCase {
  const char* name;
  Bytes plot;
  Faults faults;
  int status;  // -1: ended by the signal
  Bytes left;  // the metafile as the run leaves it
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

Faults Room(long long bytes) {
  Faults f;
  f.room = bytes;
  return f;
}

Faults With(Faults f, int break_at, int terminate_at) {
  f.break_at = break_at;
  f.terminate_at = terminate_at;
  return f;
}

Faults FailingWrite(int n, int code) {
  Faults f;
  f.failing_write = n;
  f.io_code = code;
  return f;
}

Faults FailingRead(int n, int code) {
  Faults f;
  f.failing_read = n;
  f.io_code = code;
  return f;
}

// Fifty draws: each step moves the percentage on, so the N-th console
// check after the six of the announcement comes right after record N.
const Bytes kFiftyDraws = Draws(50).End().bytes();
constexpr int kChecksBeforeTheLoop = 6;

const Bytes kDrawThenBadPen = Plot().Draw(1, 1).Pen(0).End().bytes();
const Bytes kDrawThenGoodPen = Plot().Draw(1, 1).Pen(2).End().bytes();
const Bytes kBadPenHead = UnfinishedMetafile(Join({Polyline(0, 0, 1, 1), {16, 1, 0, 0}}));
const Bytes kTwoDrawsNoEnd = Plot().Draw(1, 1).Draw(2, 2).bytes();

class StopRule : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRule, EndsWithTheCodeTheRuleGives) {
  const StopCase& c = GetParam();
  Files.clear();
  Files["DRAW.PLT"] = c.plot;
  Ended e = fault_host::Run(plot::QuillanProfile, "draw", c.faults);
  if (c.status < 0) {
    EXPECT_EQ(e.signal_number, SIGTERM);
  } else {
    EXPECT_EQ(e.status, c.status);
  }
  EXPECT_EQ(Files["DRAW.GEM"], c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StopRule,
    ::testing::Values(
        StopCase{"WriteFailsThenTheInputEnds", kTwoDrawsNoEnd, Room(100), 101,
                 Prefix(UnfinishedMetafile(Join({Polyline(0, 0, 1, 1), Polyline(1, 1, 2, 2)})), 100)},
        StopCase{"WriteFailsBeforeABadPensRecord", kDrawThenBadPen, Room(kFirstRecord + 5), 101,
                 Prefix(kBadPenHead, kFirstRecord + 5)},
        StopCase{"WriteFailsInsideTheBadPensHeadWords", kDrawThenBadPen, Room(kFirstRecord + 16 + 2), 201,
                 Prefix(kBadPenHead, kFirstRecord + 16 + 2)},
        StopCase{"WriteFailsInsideAGoodPensRecord", kDrawThenGoodPen, Room(kFirstRecord + 16 + 2), 101,
                 Prefix(UnfinishedMetafile(Join({Polyline(0, 0, 1, 1), LineWidth(5)})), kFirstRecord + 16 + 2)},
        StopCase{"BreakAlone", kFiftyDraws, With({}, kChecksBeforeTheLoop + 4, 0), 255,
                 UnfinishedMetafile(DrawBody(4))},
        StopCase{"WriteFailsThenABreak", kFiftyDraws, With(Room(kFirstRecord + 5), kChecksBeforeTheLoop + 4, 0), 101,
                 Prefix(UnfinishedMetafile(DrawBody(4)), kFirstRecord + 5)},
        StopCase{"TerminationSignalAlone", kFiftyDraws, With({}, 0, 5), -1, UnfinishedMetafile(DrawBody(5))},
        StopCase{"WriteFailsThenATerminationSignal", kFiftyDraws, With(Room(kFirstRecord + 5), 0, 5), 101,
                 Prefix(UnfinishedMetafile(DrawBody(5)), kFirstRecord + 5)},
        StopCase{"WriteFailsThenTheRunEnds", kFiftyDraws, Room(kFirstRecord + 50 * 16), 101,
                 Prefix(Unpatched(DrawBody(50)), kFirstRecord + 50 * 16)},
        StopCase{"ThePatchFailsAfterTheData", kFiftyDraws, FailingWrite(2, 154), 154, Unpatched(DrawBody(50))},
        StopCase{"ReadFailsWithNothingLost", kFiftyDraws, FailingRead(1, 156), 156, UnfinishedMetafile({})},
        StopCase{"WriteFailsThenTheEndOfInputReadFails", kTwoDrawsNoEnd,
                 [] {
                   Faults f = FailingRead(2, 156);
                   f.room = kFirstRecord + 5;
                   return f;
                 }(),
                 101, Prefix(UnfinishedMetafile(Join({Polyline(0, 0, 1, 1), Polyline(1, 1, 2, 2)})), kFirstRecord + 5)}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fault_host
