// The run-length encoder, row by row, against the items the PCX format
// allows: runs of at most 63, a count byte for any byte from 0xC0 up.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "raster/pcx_writer.h"
#include "raster/print_reader.h"
#include "raster/run_encoder.h"
#include "shell/record_file.h"
#include "tests/support/pcx_format.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

Bytes Encode(const std::vector<Bytes>& rows) {
  TempDir dir;
  EXPECT_EQ(platform::CreateForWriting(shell::OutputFile, (dir / "out").string()), 0);
  for (const Bytes& row : rows) {
    raster::BytesPerRow = static_cast<std::int16_t>(row.size());
    std::copy(row.begin(), row.end(), raster::RowBuffer.begin());
    raster::EncodeRow();
  }
  EXPECT_EQ(platform::Close(shell::OutputFile), 0);
  return dir.Read("out");
}

struct Case {
  const char* name;
  std::vector<Bytes> rows;
  Bytes encoded;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EncodeRow : public ::testing::TestWithParam<Case> {};

TEST_P(EncodeRow, GivesTheseItems) { EXPECT_EQ(Encode(GetParam().rows), GetParam().encoded); }

INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeRow,
    ::testing::Values(Case{"RunsAndSingles", {{0x00, 0x00, 0x00, 0xFF, 0xFF}}, {0xC3, 0x00, 0xC2, 0xFF}},
                      Case{"SingleLowByte", {{0x12}}, {0x12}}, Case{"SingleBF", {{0xBF}}, {0xBF}},
                      Case{"SingleC0", {{0xC0}}, {0xC1, 0xC0}}, Case{"SingleC5", {{0xC5}}, {0xC1, 0xC5}},
                      Case{"TwoDifferent", {{0x12, 0x34}}, {0x12, 0x34}}, Case{"PairOfBF", {{0xBF, 0xBF}}, {0xC2, 0xBF}},
                      Case{"Run63", {Repeat(63, 0x12)}, {0xFF, 0x12}},
                      Case{"Run64", {Repeat(64, 0x12)}, {0xFF, 0x12, 0x12}},
                      Case{"Run65", {Repeat(65, 0x12)}, {0xFF, 0x12, 0xC2, 0x12}},
                      Case{"Run64OfFF", {Repeat(64, 0xFF)}, {0xFF, 0xFF, 0xC1, 0xFF}},
                      Case{"Run126", {Repeat(126, 0x12)}, {0xFF, 0x12, 0xFF, 0x12}},
                      Case{"Run127", {Repeat(127, 0x12)}, {0xFF, 0x12, 0xFF, 0x12, 0x12}},
                      Case{"EmptyRow1600Pixels", {Repeat(200, 0xFF)}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCB, 0xFF}},
                      Case{"EachRowStartsANewRun", {Repeat(5, 0xFF), Repeat(5, 0xFF)}, {0xC5, 0xFF, 0xC5, 0xFF}},
                      Case{"RunThenDifferentByte", {Cat({Repeat(63, 0xC7), {0x01}})}, {0xFF, 0xC7, 0x01}},
                      Case{"AlternatingHighBytes", {{0xC0, 0xC1, 0xC0}}, {0xC1, 0xC0, 0xC1, 0xC1, 0xC1, 0xC0}}),
    [](const auto& p) { return std::string(p.param.name); });

// Where the processor has it, run ends are found sixteen bytes at a time
// from the second byte on: a run end at every offset of the first three
// blocks, alone and as one of two in the same block, each row against the
// items of the plain encoder.
TEST(EncodeRow, ARunEndAtEveryOffsetOfASixteenByteBlock) {
  constexpr int kRowBytes = 60;
  for (int end = 1; end < kRowBytes; ++end) {
    SCOPED_TRACE(end);
    Bytes one(kRowBytes, 0xC7);
    std::fill(one.begin() + end, one.end(), 0x12);
    EXPECT_EQ(Encode({one}), PcxRowItems(one));
    Bytes two = one;
    if (end + 3 < kRowBytes) two[static_cast<std::size_t>(end + 3)] = 0xFF;  // two more ends, three bytes on
    EXPECT_EQ(Encode({two}), PcxRowItems(two));
  }
}

using Encoder = std::uint8_t* (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

// The encoder's twins that this processor runs.
std::vector<Encoder> Twins() {
  std::vector<Encoder> twins{raster::EncodeRunsSse2, raster::EncodeRunsScalar};
  if (raster::HasSsse3()) twins.push_back(raster::EncodeRunsSsse3);
  if (raster::HasAvx2()) twins.push_back(raster::EncodeRunsAvx2);
  return twins;
}

// The items one twin gives for `row`, in a buffer of just the room
// promised.
Bytes EncodeWith(Encoder encode, const Bytes& row) {
  Bytes out(2 * row.size() + raster::kEncodeSlack);
  out.resize(static_cast<std::size_t>(encode(row.data(), row.size(), out.data()) - out.data()));
  return out;
}

// The encoder's twins against the plain one, on rows whose run ends fall
// at every offset of the 16-, 32- and 64-byte blocks the SIMD ones read,
// after a run of every length up to and past the longest one count byte
// holds (the shuffle and pair encoders hand such a run to the one-by-one
// emission), and on noise of every length up to three blocks. Each writes
// no further than its slack allows.
TEST(EncodeRuns, TheTwinsGiveTheSameItems) {
  auto check = [](const Bytes& row) {
    for (auto encode : Twins()) EXPECT_EQ(EncodeWith(encode, row), PcxRowItems(row)) << row.size();
  };
  for (int end = 1; end < 200; ++end) {
    Bytes row(200, 0xC7);
    std::fill(row.begin() + end, row.end(), 0x12);
    check(row);
  }
  for (int run = 1; run < 150; ++run) check(Cat({Repeat(run, 0xFF), Noise(40, static_cast<unsigned>(run))}));
  for (int length = 1; length <= 192; ++length) check(Noise(length, static_cast<unsigned>(length)));
  // The longest row, every byte its own item of two bytes: no room to
  // spare but the slack.
  Bytes alternating;
  for (int i = 0; i < raster::kRowBufferSize; ++i) alternating.push_back(i % 2 == 0 ? 0xC1 : 0xF0);
  check(alternating);
}

// The SIMD twins this machine should run do run: a missing one is a skip
// that says so, not a pass.
TEST(EncodeRuns, TheSsse3EncoderRunsHere) {
  if (!raster::HasSsse3()) GTEST_SKIP() << "this processor has no SSSE3: the SSSE3 encoder is not run";
  Bytes row = Cat({Repeat(70, 0x00), Noise(100, 7), Repeat(3, 0xC0)});
  EXPECT_EQ(EncodeWith(raster::EncodeRunsSsse3, row), PcxRowItems(row));
}

TEST(EncodeRuns, TheAvx2EncoderRunsHere) {
  if (!raster::HasAvx2()) GTEST_SKIP() << "this processor has no AVX2: the AVX2 encoder is not run";
  Bytes row = Cat({Repeat(70, 0x00), Noise(100, 7), Repeat(3, 0xC0)});
  EXPECT_EQ(EncodeWith(raster::EncodeRunsAvx2, row), PcxRowItems(row));
}

// A row whose every byte differs from the one before: every offset ends a
// run.
TEST(EncodeRow, EveryByteEndsARun) {
  Bytes row;
  for (int i = 0; i < 50; ++i) row.push_back(static_cast<std::uint8_t>(i * 5 + 0xA0));
  EXPECT_EQ(Encode({row}), PcxRowItems(row));
}

}  // namespace
}  // namespace testing_support
