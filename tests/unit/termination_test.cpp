// The termination path: the exit status, and the default error line that
// only shows when no reporter took the failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/error_reporter.h"
#include "shell/failure.h"

namespace testing_support {
namespace {

// How a child ended. The status stays -1 when no pipe could be made or when the child did not exit
// by itself, a value no exit status can have.
struct Ended {
  int status = -1;
  std::string output;
};

// Runs `body` in a child process and collects its standard output.
template <typename Body>
Ended InChild(Body body) {
  // The functions under test end their process, so each runs in a fork and leaves the test program
  // alive. Whatever the body changes in global state is changed in the child's copy only.
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    body();
    // Reached only if the body returns, so 99 marks a call that should have ended the process and
    // did not. _exit leaves out the exit handlers and stream buffers inherited from the test
    // program.
    _exit(99);
  }
  // While the parent holds a write end of its own, the read below never sees the end of the output
  // and would wait for ever.
  close(out[1]);
  Ended ended;
  char buffer[512];
  // The output is drained before the wait: a child that fills the pipe blocks until someone reads,
  // and waiting for it first would hang both.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(Termination, WithoutAReporterTheDefaultLineNamesCodeAndPlace) {
  // The expected text holds the line of the AbortRun call, so that call must stay on the line
  // directly after this one. The code is printed with three digits, 5 as 005.
  constexpr int kAbortLine = __LINE__ + 1;
  Ended e = InChild([] { shell::AbortRun(5); });
  EXPECT_EQ(e.status, 5);
  EXPECT_EQ(e.output, "Runtime error 005 at termination_test.cpp:" + std::to_string(kAbortLine) + ".\n");
}

// The same kind of abort as above, but with a reporter installed first: the status still carries
// the code while standard output stays empty.
TEST(Termination, TheReporterSuppressesTheDefaultLine) {
  Ended e = InChild([] {
    shell::InstallErrorReporter(plot::kQuillanNames.OwnOutcomes);
    shell::AbortRun(201);
  });
  EXPECT_EQ(e.status, 201);
  EXPECT_EQ(e.output, "");
}

TEST(Termination, NormalEndAndUserBreakHaveNoLocation) {
  EXPECT_EQ(InChild([] { shell::EndProgram(); }).status, 0);
  Ended e = InChild([] { shell::StopOnUserBreak(); });
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.output, "");
}

// A CheckIo that ignored the pending code would return, and the child would then end with 99
// instead of 106.
TEST(Termination, APendingCodeIsRaisedByCheckIo) {
  Ended e = InChild([] {
    shell::PendingIoError = 106;
    shell::CheckIo();
  });
  EXPECT_EQ(e.status, 106);
}

TEST(ErrorMessages, EveryCodeHasItsText) {
  struct Entry {
    std::int16_t code;
    const char* text;
  };
  // Codes without a text of their own share the unknown-error one. Several of them sit right
  // beside known codes, such as 151 between 150 and 152, so a lookup by range would be caught.
  for (Entry e : {Entry{2, "File Not Found"}, Entry{3, "Path Not Found"}, Entry{4, "Too Many Files Open"},
                  Entry{5, "Disk/Directory Full or File is Write-Protected"}, Entry{100, "Disk Read Error"},
                  Entry{101, "Disk Write Error"}, Entry{106, "Illegal Characters in QUILLAN.PEN?"},
                  Entry{150, "Disk is Write-Protected"}, Entry{152, "Disk Read Error"}, Entry{154, "CRC Error"},
                  Entry{156, "Disk Seek Error"}, Entry{158, "Sector Not Found"},
                  Entry{162, "General Hardware Failure"}, Entry{1, "Unknown Error in Input File"},
                  Entry{151, "Unknown Error in Input File"}, Entry{161, "Unknown Error in Input File"},
                  Entry{200, "Unknown Error in Input File"}, Entry{201, "Unknown Error in Input File"},
                  Entry{255, "Unknown Error in Input File"}})
    EXPECT_EQ(shell::OutcomeMessage(e.code, plot::kQuillanNames.OwnOutcomes), e.text) << e.code;
  // 106 is quillan's own: mervane reads no pen width file.
  EXPECT_EQ(shell::OutcomeMessage(106, raster::kMervaneNames.OwnOutcomes), "Unknown Error in Input File");
}

}  // namespace
}  // namespace testing_support
