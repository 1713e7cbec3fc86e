// Failures of the real programs under their output buffers: file-size
// limits around the buffer's boundary, and names as the checks see them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/boundary.h"
#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The limits below are signed, as setrlimit takes them.
constexpr long kBufferBytes = static_cast<long>(kBuffer);

// ---------------------------------------------------------------- file-size limits

struct SizeLimitCase {
  const char* name;
  int draws;  // after three pen records
  std::uint8_t last_pen;
  long limit;
  int status;
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name; }

class PenRecordAtTheBoundary : public ::testing::TestWithParam<SizeLimitCase> {};

// The last pen record's four head words straddle the end of the first
// buffer, from two bytes before it. Only a failure among those four words
// may lose to the bad pen's 201.
TEST_P(PenRecordAtTheBoundary, StopsAsAnUnbufferedRunWould) {
  const SizeLimitCase& c = GetParam();
  TempDir dir;
  dir.Write("DRAW.PLT", Draws(c.draws, Plot().Pen(1).Pen(2).Pen(3)).Pen(c.last_pen).End().bytes());
  RunResult r = RunWithoutTerminal(kQuillan, {"draw"}, dir.path(), {}, Limits{.max_file_size = c.limit});
  EXPECT_EQ(r.exit_status, c.status);
  EXPECT_EQ(Row(r, 6), c.status == 101 ? "ERROR: Disk Write Error" : "ERROR: Unknown Error in Input File");
  Words body = DrawBody(c.draws, Join({LineWidth(1), LineWidth(5), LineWidth(8)}));
  Bytes written = UnfinishedMetafile(Join({body, {16, 1, 0, 0}}));
  EXPECT_EQ(dir.Read("DRAW.GEM"), Prefix(written, static_cast<std::size_t>(c.limit)));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PenRecordAtTheBoundary,
    ::testing::Values(SizeLimitCase{"BadPenEarlyFailure", kDrawsToTheBoundary, 0, 1024, 101},
                      SizeLimitCase{"BadPenFailureJustBefore", kDrawsToTheBoundary, 0, kBufferBytes - 3, 101},
                      SizeLimitCase{"BadPenFailureInHeadWords", kDrawsToTheBoundary, 0, kBufferBytes - 2, 201},
                      SizeLimitCase{"BadPenFailureAtBoundary", kDrawsToTheBoundary, 0, kBufferBytes, 201},
                      SizeLimitCase{"BadPenFailureLastHeadByte", kDrawsToTheBoundary, 0, kBufferBytes + 5, 201},
                      SizeLimitCase{"BadPenOneRecordEarlier", kDrawsToTheBoundary - 1, 0, 1024, 101},
                      SizeLimitCase{"GoodPenEarlyFailure", kDrawsToTheBoundary, 4, 1024, 101},
                      SizeLimitCase{"GoodPenFailureInHeadWords", kDrawsToTheBoundary, 4, kBufferBytes, 101}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- read-only output

// ---------------------------------------------------------------- names and descriptors

TEST(NameCharacters, StrayContinuationBytesCountAsOneCharacterEach) {
  // Thirty-two characters: A and 31 bytes 0x80, each a '?' on the screen.
  TempDir dir;
  std::string stray(40, '\x80');
  std::string used = "A" + std::string(31, '\x80');
  dir.Write(used + ".PLT", Plot().Draw(4, 4).End().bytes());
  RunResult r = RunWithoutTerminal(kQuillan, {"a" + stray}, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  std::string shown = "A" + std::string(31, '?');
  EXPECT_EQ(Row(r, 4).substr(0, 80), "Translating " + shown + ".PLT to " + shown.substr(0, 28));
  EXPECT_EQ(dir.Read(used + ".GEM"), CompleteMetafile(Polyline(0, 0, 4, 4), 4, 4)) << "the name shown is the name used";
}

TEST(NameCharacters, WideCharactersTakeTwoColumnsOfTheScreen) {
  // "Error: Can't Find " and A fill 19 columns; the 31st of the wide
  // characters that follow would straddle column 80 and goes to row 5.
  TempDir dir;
  std::string wide;
  for (int i = 0; i < 31; ++i) wide += "\xe4\xb8\x80";  // U+4E00
  RunResult r = RunWithoutTerminal(kQuillan, {"A" + wide + "TAIL"}, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  std::string first30;
  for (int i = 0; i < 30; ++i) first30 += "\xe4\xb8\x80";
  EXPECT_EQ(Row(r, 4), "Error: Can't Find A" + first30);
  EXPECT_EQ(Row(r, 5), "\xe4\xb8\x80.PLT") << "32 characters are kept: A and 31 wide ones";
}

}  // namespace
}  // namespace testing_support
