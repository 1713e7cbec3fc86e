// Both translators run in-process over the fault host: every failing
// offset of small inputs, and around the buffer's boundary, gives the exit
// status, the row-6 line and the output bytes of a run that wrote every
// record straight to the disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "plot/plot_reader.h"
#include "raster/print_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/support/boundary.h"
#include "tests/support/gem_format.h"
#include "tests/support/pcx_format.h"

namespace fault_host {
namespace {

using testing_support::DrawBody;
using testing_support::kBuffer;
using testing_support::kDrawsToTheBoundary;
using testing_support::Prefix;
using testing_support::Unpatched;
using testing_support::Draws;
using testing_support::Join;
using testing_support::LineWidth;
using testing_support::Plot;
using testing_support::Polyline;
using testing_support::UnfinishedMetafile;
using testing_support::Words;

const std::string kWriteError = "ERROR: Disk Write Error";
// Row 6 carries this same text for exit 201 (a bad pen) and for 255 (a user break), so the tests
// compare the status as well.
const std::string kUnknownError = "ERROR: Unknown Error in Input File";

// Clears the disk first, so a metafile of an earlier run cannot pass for this one's. What the run
// wrote stays in Files until the next call, and callers read DRAW.GEM from there.
Ended Quillan(const Bytes& plot, const Faults& faults = {}) {
  Files.clear();
  Files["DRAW.PLT"] = plot;
  return Run(plot::QuillanProfile, "draw", faults);
}

// Works as Quillan does. A reference image must be copied out of Files before the next call, which
// empties the map.
Ended Mervane(const Bytes& raster, const Faults& faults = {}) {
  Files.clear();
  Files["SCAN.PRP"] = raster;
  return Run(raster::MervaneProfile, "scan", faults);
}

// A write past the room fails with the default room_code, 101; hence the 101 expected wherever
// room runs out.
Faults Room(std::size_t bytes) {
  Faults f;
  f.room = static_cast<long long>(bytes);
  return f;
}

// ---------------------------------------------------------------- quillan

TEST(QuillanWriteFaults, EveryOffsetOfASmallPlot) {
  // Pen 2 gives line width 5 and pen 16 gives width 1. Each polyline starts where the last one
  // ended, so the second runs from 30,40.
  Bytes plot = Plot().Move(10, 20).Draw(30, 40).Pen(2).Draw(50, 60).Pen(16).End().bytes();
  Bytes stream = Unpatched(Join({Polyline(10, 20, 30, 40), LineWidth(5), Polyline(30, 40, 50, 60), LineWidth(1)}));
  // Stops one short of the full size: with 90 bytes of prologue, 56 of records and 2 of end
  // record, rooms 0 to 147 must each fail.
  for (std::size_t room = 0; room < stream.size(); ++room) {
    Ended e = Quillan(plot, Room(room));
    ASSERT_EQ(e.status, 101) << room;
    ASSERT_EQ(Row(e, 6), kWriteError) << room;
    ASSERT_EQ(Files["DRAW.GEM"], Prefix(stream, room)) << room;
    ASSERT_EQ(e.standard_output, "") << "the reporter took the failure";
  }
  // Room for exactly the whole stream is enough, because the header patch at the end rewrites
  // bytes already stored and does not lengthen the file.
  Ended e = Quillan(plot, Room(stream.size()));
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(Row(e, 6), "Translation is Complete");
}

// The line-width record is tested only after its last word: a bad pen
// wins over a failure among its first four words, and over nothing else.
void ExpectBadPenAgainstEveryRoom(int draws_before, const std::vector<std::size_t>& rooms) {
  Bytes plot = Draws(draws_before, Plot().Pen(1).Pen(2).Pen(3)).Pen(0).End().bytes();
  Words body = DrawBody(draws_before, Join({LineWidth(1), LineWidth(5), LineWidth(8)}));
  Bytes before = UnfinishedMetafile(body);
  // The four head words of the rejected record reach the output, so this stream is 8 bytes longer
  // than the one before it.
  Bytes stream = UnfinishedMetafile(Join({body, {16, 1, 0, 0}}));
  const std::size_t head = before.size();
  for (std::size_t room : rooms) {
    Ended e = Quillan(plot, Room(room));
    // Strictly less: at room == head everything before the record was stored. With three draws
    // head is 174, so room 173 gives 101, while 174 gives 201 although none of the head words fit.
    bool lost_before = room < head;
    ASSERT_EQ(e.status, lost_before ? 101 : 201) << room;
    ASSERT_EQ(Row(e, 6), lost_before ? kWriteError : kUnknownError) << room;
    ASSERT_EQ(Files["DRAW.GEM"], Prefix(stream, room)) << room;
  }
}

TEST(QuillanWriteFaults, ABadPenLosesToAFailureBeforeItsRecordOnly) {
  std::vector<std::size_t> rooms;
  // The head words start at 174 and end at 182. The last rooms, 183 to 186, exceed the stream, and
  // there Prefix has to return all of it.
  for (std::size_t room = 0; room <= 90 + 36 + 3 * 16 + 12; ++room) rooms.push_back(room);
  ExpectBadPenAgainstEveryRoom(3, rooms);
}

TEST(QuillanWriteFaults, ABadPenWhoseHeadWordsStraddleTheBufferBoundary) {
  // The head words run from two bytes before the buffer's end to six bytes
  // after it, so the buffer is flushed in their midst.
  std::vector<std::size_t> rooms{0, 1, 89, 90, 1024, 4096, kBuffer - 100};
  // The record starts at kBuffer - 2, so rooms up to kBuffer - 3 expect 101 and those from kBuffer
  // - 2 on expect 201, even where the flush inside the head words is the write that fails.
  for (std::size_t room = kBuffer - 20; room <= kBuffer + 20; ++room) rooms.push_back(room);
  ExpectBadPenAgainstEveryRoom(kDrawsToTheBoundary, rooms);
  // One record earlier, the head words lie wholly inside the first buffer.
  ExpectBadPenAgainstEveryRoom(kDrawsToTheBoundary - 1, {1024, kBuffer - 30, kBuffer - 16, kBuffer - 9, kBuffer + 1});
}

TEST(QuillanWriteFaults, AGoodPenStraddlingTheBoundaryFailsWithTheWrite) {
  Bytes plot = Draws(kDrawsToTheBoundary, Plot().Pen(1).Pen(2).Pen(3)).Pen(4).End().bytes();
  Bytes stream = Unpatched(DrawBody(kDrawsToTheBoundary, Join({LineWidth(1), LineWidth(5), LineWidth(8)})));
  // Pen 4's record, width 11, goes in ahead of the two-byte end record. It is spelled out as
  // bytes, low byte first, since the stream is already bytes here and no longer words.
  stream.insert(stream.end() - 2, {16, 0, 1, 0, 0, 0, 0, 0, 11, 0, 0, 0});
  // The record starts at kBuffer - 2, so room kBuffer + 6 holds just its head words. A bad pen
  // would give 201 there; a good one goes on to its last word and reports the write, 101.
  for (std::size_t room : {std::size_t{1024}, kBuffer - 2, kBuffer, kBuffer + 3, kBuffer + 6, stream.size() - 1}) {
    Ended e = Quillan(plot, Room(room));
    ASSERT_EQ(e.status, 101) << room;
    ASSERT_EQ(Files["DRAW.GEM"], Prefix(stream, room)) << room;
  }
}

TEST(QuillanWriteFaults, AWriteFailureWinsOverALaterTruncatedInput) {
  Bytes plot = Draws(2000).Byte(4).Byte(1).bytes();  // ends inside a draw record
  Bytes stream = UnfinishedMetafile(DrawBody(2000));
  for (std::size_t room : {std::size_t{0}, std::size_t{500}, stream.size() - 1, stream.size(), stream.size() + 5}) {
    Ended e = Quillan(plot, Room(room));
    // At exactly stream.size() nothing is lost, so the cut input is what gets reported, with 100.
    // A run stopped this way writes no end record, hence the unfinished metafile as the reference.
    bool lost = room < stream.size();
    ASSERT_EQ(e.status, lost ? 101 : 100) << room;
    ASSERT_EQ(Row(e, 6), lost ? kWriteError : "ERROR: Disk Read Error") << room;
    ASSERT_EQ(Files["DRAW.GEM"], Prefix(stream, room)) << room;
  }
}

TEST(QuillanWriteFaults, TheNthWriteFailingKeepsTheBuffersBeforeIt) {
  // A metafile of five whole buffers and a part.
  const int draws = static_cast<int>(5 * kBuffer / 16);
  Bytes plot = Draws(draws).End().bytes();
  Bytes stream = Unpatched(DrawBody(draws));
  for (int n = 1; n <= 6; ++n) {
    Faults f;
    f.failing_write = n;
    Ended e = Quillan(plot, f);
    ASSERT_EQ(e.status, 162) << n;
    ASSERT_EQ(Row(e, 6), "ERROR: General Hardware Failure") << n;
    // Write n stores nothing and no later data follows it, so n = 1 leaves no bytes and n = 3
    // leaves two full buffers.
    ASSERT_EQ(Files["DRAW.GEM"], Prefix(stream, static_cast<std::size_t>(n - 1) * kBuffer)) << n;
  }
  Faults f;
  f.failing_write = 7;  // the patch: the metafile is whole but for its header
  Ended e = Quillan(plot, f);
  EXPECT_EQ(e.status, 162);
  EXPECT_EQ(Files["DRAW.GEM"], stream);
}

TEST(QuillanReadFaults, AFailedReadStopsBeforeTheRecordItCuts) {
  // A draw record takes 5 bytes, so kBuffer / 2 of them make 2.5 buffers and a second read is
  // certain to be needed.
  Bytes plot = Draws(static_cast<int>(kBuffer / 2)).End().bytes();  // two and a half buffers
  Faults f;
  f.failing_read = 2;  // the read that would bring the second buffer
  Ended e = Quillan(plot, f);
  EXPECT_EQ(e.status, 162);
  // The division rounds down: a record that the first buffer holds in part is not drawn.
  EXPECT_EQ(Files["DRAW.GEM"], UnfinishedMetafile(DrawBody(static_cast<int>(kBuffer / 5))))
      << "the whole records of the first buffer";
}

// One open to refuse, with the code it fails with. An empty row6 means that the screen line is not
// compared, just the status.
struct Refusal {
  const char* name;
  int code;
  const char* row6;
};

TEST(QuillanOpenFaults, EachRefusedOpenReportsItsCode) {
  for (Refusal r : {Refusal{"DRAW.PLT", 2, "ERROR: File Not Found"}, Refusal{"DRAW.PLT", 5, ""},
                    Refusal{"DRAW.GEM", 5, "ERROR: Disk/Directory Full or File is Write-Protected"},
                    Refusal{"DRAW.GEM", 150, "ERROR: Disk is Write-Protected"},
                    Refusal{"QUILLAN.PEN", 4, "ERROR: Too Many Files Open"}}) {
    Files.clear();
    Files["DRAW.PLT"] = Plot().End().bytes();
    // The pen file has to exist, so that the refusal is the one reason its open can fail.
    Files["QUILLAN.PEN"] = {'7', '\r', '\n'};
    Faults f;
    f.refused_open = r.name;
    f.refused_code = r.code;
    // Calls Run directly, because the Quillan helper would clear the pen file from the disk.
    Ended e = fault_host::Run(plot::QuillanProfile, "draw", f);
    EXPECT_EQ(e.status, r.code) << r.name;
    if (*r.row6) {
      EXPECT_EQ(Row(e, 6), r.row6) << r.name;
    }
    // Uses count, since indexing the map would itself create the entry being tested for.
    EXPECT_EQ(Files.count("DRAW.GEM"), 0u) << "no metafile is made when an open before it, or its own, fails";
  }
}

// ---------------------------------------------------------------- breaks and signals

TEST(QuillanStops, ABreakAfterAFailedWriteReportsTheWrite) {
  Bytes plot = Draws(1000).End().bytes();
  // The prologue and six draws take 186 bytes, so the seventh draw, ending at 202, overruns the
  // room. The break shows after the eleventh, and the earlier loss decides the status.
  Faults f = Room(200);
  // Six console checks belong to the announcement, so the seventh is the first one inside the
  // loop.
  f.break_at = 7;  // at the first percentage shown, long before a flush
  Ended e = Quillan(plot, f);
  EXPECT_EQ(e.status, 101) << "the run had stopped at the write, before the break";
  EXPECT_EQ(Row(e, 6), kWriteError);
  EXPECT_EQ(Files["DRAW.GEM"], Prefix(Unpatched(DrawBody(1000)), 200));

  // Lifts the room limit but keeps the break, which is now the sole fault.
  f.room = -1;
  e = Quillan(plot, f);
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(Row(e, 6), kUnknownError);
  // 1% of 5,001 bytes is reached by the 11th draw record, at byte 55.
  EXPECT_EQ(Files["DRAW.GEM"], UnfinishedMetafile(DrawBody(11))) << "the break came after eleven records";
}

TEST(QuillanStops, ATerminationSignalWritesOutWholeRecords) {
  Bytes plot = Draws(1000).End().bytes();
  Faults f;
  f.terminate_at = 200;
  Ended e = Quillan(plot, f);
  EXPECT_EQ(e.signal_number, SIGTERM);
  EXPECT_EQ(Files["DRAW.GEM"], UnfinishedMetafile(DrawBody(200))) << "200 steps, 200 records";
  // 200 records of 5 bytes are 1,000 of 5,001 bytes, or 19.99%, and the percentage is cut down,
  // not rounded.
  EXPECT_EQ(Row(e, 6), "Translation is 19% Complete") << "the screen is left as it was";
  EXPECT_EQ(e.standard_output, "");

  // The first draw ends at byte 106, past this room, so the loss comes long before step 200.
  f.room = 100;
  e = Quillan(plot, f);
  EXPECT_EQ(e.status, 101) << "the write had failed before the signal";
  EXPECT_EQ(Row(e, 6), kWriteError);
}

// ---------------------------------------------------------------- mervane

// A raster print file of these rows, its highest row 99.
Bytes Raster(int width, const std::vector<Bytes>& rows) {
  return testing_support::Raster(width, 99).AddAll(rows).End().bytes();
}

// Repeatable rows that mix runs of zeros with changing bytes, so the image has both repeated and
// differing data. Zeros come in groups of seven that shift with the row: row 0 starts with seven
// zeros, then 3 and 40 (259 and 296 kept to a byte).
std::vector<Bytes> NoisyRows(int count, int bytes) {
  std::vector<Bytes> rows;
  for (int r = 0; r < count; ++r) {
    Bytes row;
    for (int i = 0; i < bytes; ++i) row.push_back(static_cast<std::uint8_t>((i / 7 + r) % 3 == 0 ? 0 : i * 37 + r));
    rows.push_back(row);
  }
  return rows;
}

TEST(MervaneWriteFaults, EveryOffsetOfASmallImage) {
  Bytes raster = Raster(100, NoisyRows(6, 13));
  ASSERT_EQ(Mervane(raster).status, 0);
  // The reference is the translator's own faultless output, so this test checks how a run is cut
  // short, not whether the image is right.
  Bytes image = Files["SCAN.PCX"];
  for (std::size_t room = 0; room < image.size(); ++room) {
    Ended e = Mervane(raster, Room(room));
    ASSERT_EQ(e.status, 101) << room;
    ASSERT_EQ(Row(e, 6), kWriteError) << room;
    ASSERT_EQ(Files["SCAN.PCX"], Prefix(image, room)) << room;
  }
}

TEST(MervaneWriteFaults, AFailureBeforeARowTooLongWinsOverIt) {
  std::vector<Bytes> rows = NoisyRows(3, 13);
  Bytes good = Raster(100, rows);
  ASSERT_EQ(Mervane(good).status, 0);
  Bytes image = Files["SCAN.PCX"];
  // A row of 10,000 bytes is rejected with 201 and adds nothing to the output: given enough room,
  // the file equals the image of the three good rows.
  rows.push_back(Bytes(10000, 0x55));
  Bytes bad = Raster(100, rows);
  for (std::size_t room = 0; room <= image.size() + 2; ++room) {
    Ended e = Mervane(bad, Room(room));
    bool lost = room < image.size();
    ASSERT_EQ(e.status, lost ? 101 : 201) << room;
    ASSERT_EQ(Files["SCAN.PCX"], Prefix(image, room)) << room;
  }
}

TEST(MervaneWriteFaults, AroundTheBufferBoundary) {
  Bytes raster = Raster(4000, NoisyRows(static_cast<int>(kBuffer / 160), 500));  // over two buffers of image
  ASSERT_EQ(Mervane(raster).status, 0);
  Bytes image = Files["SCAN.PCX"];
  // Guards the cases below: the rooms tried must fall inside the image, and a second buffer must
  // be there for failing_write = 2 to hit.
  ASSERT_GT(image.size(), 2 * kBuffer);
  for (std::size_t room = kBuffer - 8; room <= kBuffer + 8; ++room) {
    Ended e = Mervane(raster, Room(room));
    ASSERT_EQ(e.status, 101) << room;
    ASSERT_EQ(Files["SCAN.PCX"], Prefix(image, room)) << room;
  }
  Faults f;
  f.failing_write = 2;
  f.io_code = 154;
  Ended e = Mervane(raster, f);
  EXPECT_EQ(e.status, 154);
  EXPECT_EQ(Row(e, 6), "ERROR: CRC Error");
  EXPECT_EQ(Files["SCAN.PCX"], Prefix(image, kBuffer));
}

TEST(MervaneStops, ATerminationSignalWritesOutWholeRows) {
  std::vector<Bytes> rows = NoisyRows(40, 13);
  Bytes raster = Raster(100, rows);
  ASSERT_EQ(Mervane(raster).status, 0);
  Bytes image = Files["SCAN.PCX"];
  // Each row is one step, so a signal held from step 7 leaves seven rows. The reference is a
  // complete run over just those rows, with the same width and highest row.
  std::vector<Bytes> first(rows.begin(), rows.begin() + 7);
  ASSERT_EQ(Mervane(Raster(100, first)).status, 0);
  Bytes seven = Files["SCAN.PCX"];
  Faults f;
  f.terminate_at = 7;
  Ended e = Mervane(raster, f);
  EXPECT_EQ(e.signal_number, SIGTERM);
  EXPECT_EQ(Files["SCAN.PCX"], seven);
}

}  // namespace
}  // namespace fault_host
