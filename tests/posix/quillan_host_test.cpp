// quillan against faults that only a POSIX host gives for real: file-size
// limits, full devices, descriptor limits, permissions held against an
// unprivileged user, links, a read-only file system; and the names that a
// case-sensitive file system or a POSIX shell can hand it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Each plot draws to a point of its own, so the metafile tells which file was read. Capitals sort
// before small letters in byte order: D comes before d, and in the second letter R comes before r.
// The second run is given a y because the first one left a DRAW.GEM.
TEST(QuillanNames, ExactCaseWinsThenTheFirstInByteOrder) {
  TempDir dir;
  dir.Write("draw.plt", Plot().Draw(1, 1).End().bytes());
  dir.Write("dRAW.plt", Plot().Draw(2, 2).End().bytes());
  dir.Write("Draw.plt", Plot().Draw(3, 3).End().bytes());
  EXPECT_EQ(Quillan(dir).exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 3, 3), 3, 3)) << "Draw < dRAW < draw";
  dir.Write("DRAW.PLT", Plot().Draw(4, 4).End().bytes());
  EXPECT_EQ(Quillan(dir, {"draw"}, "y").exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 4, 4), 4, 4));
}

// Escape and delete each become one question mark, while the printable [2J between them stays as
// text, so the terminal does not take it as a command to clear the screen. An input that is not
// found still ends with status 0.
TEST(QuillanNames, ControlCharactersInANameShowAsQuestionMarks) {
  TempDir dir;
  RunResult r = Quillan(dir, {"a\x1b[2Jb\x7f"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Error: Can't Find A?[2JB?.PLT");
}

TEST(QuillanHost, AFileSizeLimitStopsWith101AndKeepsWhatFitted) {
  Plot plot;
  Words body;
  for (int i = 1; i <= 50; ++i) {
    plot.Draw(static_cast<std::int16_t>(i), static_cast<std::int16_t>(i));
    Words p = Polyline(i - 1, i - 1, i, i);
    body.insert(body.end(), p.begin(), p.end());
  }
  plot.End();
  // The prologue is 45 words, 90 bytes, and each polyline is 8 words, 16 bytes, so fifty of them
  // make 890 bytes. The limits below fall before the first byte, inside the prologue, one byte
  // into the first polyline, inside the 26th (500 - 90 = 25 * 16 + 10), and one byte short of the
  // body's end. The extents in the prologue stay unpatched in each case.
  Bytes full = UnfinishedMetafile(body);
  for (long limit : {0L, 60L, 91L, 500L, 889L}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    dir.Write("DRAW.PLT", plot.bytes());
    RunResult r = Quillan(dir, {"draw"}, {}, Limits{.max_file_size = limit});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(Row(r, 6), "ERROR: Disk Write Error");
    EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes(full.begin(), full.begin() + limit));
  }
}

// A large plot is read a buffer ahead by a thread of its own; where no
// thread can be started, every buffer is read when it is wanted, to the
// same metafile.
TEST(QuillanHost, WithNoThreadToSpareALargePlotIsReadInPlaceToTheSameMetafile) {
  constexpr int kDraws = 300000;  // 1.5 MB: six buffers
  const Bytes plot = Draws(kDraws).End().bytes();
  // The points repeat as i % 1000 and i % 700, so the largest coordinates are 999 and 699.
  const Bytes expected = CompleteMetafile(DrawBody(kDraws), 999, 699);
  TempDir shell_dir;
  // The shell has to start a process for the background job, so its failure shows that the limit
  // is in force. Without this check the run with no thread could pass while still using one.
  RunResult shown = RunWithoutTerminal("/bin/sh", {"-c", "/bin/true & wait $!"}, shell_dir.path(), {},
                                       Limits{.no_threads = true});
  ASSERT_NE(shown.exit_status, 0) << "the limit lets a process start another";
  for (bool no_threads : {false, true}) {
    SCOPED_TRACE(no_threads ? "no thread" : "a thread");
    TempDir dir;
    dir.Write("DRAW.PLT", plot);
    RunResult r = Quillan(dir, {"draw"}, {}, Limits{.no_threads = no_threads});
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(dir.Read("DRAW.GEM"), expected);
  }
}

// POSIX gives an opened file the lowest free descriptor. With 0, 1 and 2 closed, the plot or the
// metafile may take the number of a standard stream, and screen text sent there would end up in
// the metafile. The exact comparison of the contents would show it.
TEST(QuillanHost, ClosedStandardStreamsNeverReceiveTheScreen) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).End().bytes());
  std::string command = "exec '" + kQuillan.string() + "' draw <&- >&- 2>&-";
  RunResult r = RunWithoutTerminal("/bin/sh", {"-c", command}, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 1, 1), 1, 1));
}

TEST(QuillanHost, AFullDeviceStopsWith101) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).End().bytes());
  fs::create_symlink("/dev/full", dir / "DRAW.GEM");
  RunResult r = Quillan(dir, {"draw"}, "y");
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(Row(r, 6), "ERROR: Disk Write Error");
}

// The prologue and the polyline come before the read that fails. Their bytes may still be in a
// buffer at that moment, so the write failure has to be looked for before the read failure is
// reported.
TEST(QuillanHost, AWriteFailureBeforeAReadFailureIsTheOneReported) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(1, 1).bytes());  // no end record: a read fails later
  fs::create_symlink("/dev/full", dir / "DRAW.GEM");
  EXPECT_EQ(Quillan(dir, {"draw"}, "y").exit_status, 101);
}

TEST(QuillanHost, ABadPenWinsOverAFailureInItsOwnRecord) {
  // The line-width record is tested after its last word, so a bad pen
  // stops the run before a failed write of its first words is raised.
  Bytes plot = Plot().Pen(0).End().bytes();
  // The pen record starts at offset 90 and its four head words end at 98. A limit of 92 fails in
  // the second word, and 97 loses only the last byte of the fourth.
  for (long limit : {92L, 97L}) {
    TempDir dir;
    dir.Write("DRAW.PLT", plot);
    RunResult r = Quillan(dir, {"draw"}, {}, Limits{.max_file_size = limit});
    EXPECT_EQ(r.exit_status, 201) << limit;
  }
  TempDir dir;
  dir.Write("DRAW.PLT", plot);
  // At 89 the last byte of the prologue is lost, before the pen record begins, so the write
  // failure comes first.
  EXPECT_EQ(Quillan(dir, {"draw"}, {}, Limits{.max_file_size = 89}).exit_status, 101) << "inside the prologue";
}

TEST(QuillanHost, ADescriptorLimitStopsWith4) {
  // One descriptor free: the input takes it, and the metafile finds none.
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  // The old contents must survive although the y allows overwriting: an output that cannot be
  // opened must not have been emptied.
  dir.Write("DRAW.GEM", "keep");
  RunResult r = Quillan(dir, {"draw"}, "y", Limits{.free_descriptors = 1});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(Row(r, 6), "ERROR: Too Many Files Open");
  EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
}

TEST(QuillanHost, AReadOnlyInputConverts) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().Draw(2, 3).End().bytes());
  fs::permissions(dir / "DRAW.PLT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Permission bits do not hold back a privileged user, so the run gives up its privileges. It
  // then succeeds only if the input is opened without asking for write access.
  RunResult r = Quillan(dir, {"draw"}, {}, Limits{.unprivileged = true});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(dir.Read("DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 2, 3), 2, 3));
}

TEST(QuillanHost, AWriteProtectedOutputOrDirectoryStopsWith5) {
  {
    TempDir dir;
    dir.Write("DRAW.PLT", Plot().End().bytes());
    dir.Write("DRAW.GEM", "keep");
    fs::permissions(dir / "DRAW.GEM", fs::perms::owner_read | fs::perms::others_read);
    RunResult r = Quillan(dir, {"draw"}, "y", Limits{.unprivileged = true});
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(dir.Read("DRAW.GEM"), Bytes({'k', 'e', 'e', 'p'}));
  }
  {
    TempDir dir;
    fs::create_directory(dir / "ro");
    dir.Write("ro/DRAW.PLT", Plot().End().bytes());
    // The read and search bits stay, so the input can still be opened and only creating the
    // metafile is refused. An unreadable input would give 5 as well and hide the difference.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    RunResult r = Quillan(dir, {"ro/draw"}, {}, Limits{.unprivileged = true});
    EXPECT_EQ(r.exit_status, 5);
  }
}

TEST(QuillanHost, AnInputThatCannotBeReadStopsWith5) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  fs::permissions(dir / "DRAW.PLT", fs::perms::owner_write);
  RunResult r = Quillan(dir, {"draw"}, {}, Limits{.unprivileged = true});
  EXPECT_EQ(r.exit_status, 5);
  // The input is opened before the metafile is created, so a refused input leaves no output
  // behind.
  EXPECT_FALSE(dir.Exists("DRAW.GEM"));
}

TEST(QuillanHost, ALinkLoopFailsWith3) {
  TempDir dir;
  // The link points to itself, so it can be found by name but not followed to a file. This gives
  // 3, where a link to a missing file gives 2.
  fs::create_symlink("DRAW.PLT", dir / "DRAW.PLT");
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(Row(r, 6), "ERROR: Path Not Found");
}

TEST(QuillanHost, AnInputWithNoSizeIsADivisionByZero) {
  // A device reads as bytes but has no size for the percentage.
  TempDir dir;
  // The first byte read is 0, which is the end record, yet the run does not finish normally: the
  // division by the size of zero stops it after the prologue is written and before the extents are
  // patched.
  fs::create_symlink("/dev/zero", dir / "DRAW.PLT");
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 200);
  EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
  EXPECT_EQ(dir.Read("DRAW.GEM"), UnfinishedMetafile({}));
}


TEST(QuillanHost, AnOutputLinkIntoAMissingDirectoryFailsWith3) {
  TempDir dir;
  dir.Write("DRAW.PLT", Plot().End().bytes());
  fs::create_symlink("missing/DRAW.GEM", dir / "DRAW.GEM");
  RunResult r = Quillan(dir, {"draw"}, "y");
  EXPECT_EQ(Row(r, 4), "Translating DRAW.PLT to DRAW.GEM") << "the link counts as an existing output";
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(Row(r, 6), "ERROR: Path Not Found");
}

// The lookup finds the link itself, so the run gets past the Can't Find message, which would end
// with status 0, and fails only when it opens the missing target.
TEST(QuillanHost, ADanglingLinkCountsAsExistingAndFailsWith2) {
  TempDir dir;
  fs::create_symlink("nowhere.plt", dir / "DRAW.PLT");
  RunResult r = Quillan(dir);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(Row(r, 6), "ERROR: File Not Found");
}

}  // namespace
}  // namespace testing_support
