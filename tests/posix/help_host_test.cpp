// --help to a stream that cannot take it, and --version in a
// pseudo-terminal.
#include <gtest/gtest.h>

#include "tests/support/programs.h"

namespace testing_support {
namespace {

TEST(HelpAndVersion, AFailedWriteOfTheTextIsAFailure) {
  // The status lands in a file: the shell's own is that of the pipe's end.
  struct Stream {
    const char* name;
    const char* redirection;
  };
  for (Stream s : {Stream{"full device", ">/dev/full"}, Stream{"closed stream", ">&-"},
                   Stream{"broken pipe", "| true"}}) {
    SCOPED_TRACE(s.name);
    for (const char* option : {"--help", "--version"}) {
      TempDir dir;
      std::string command = std::string("{ sleep 0.2; '") + kQuillan.string() + "' " + option + "; echo $? >status; } " +
                            s.redirection;
      RunWithoutTerminal("/bin/sh", {"-c", command}, dir.path());
      EXPECT_EQ(dir.Read("status"), Bytes({'1', '0', '1', '\n'})) << option;
    }
  }
}

TEST(HelpAndVersion, DrawNothingOnATerminal) {
  TempDir dir;
  TerminalRun run = RunInTerminal(kQuillan, {"--version"}, dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "quillan 1.1\r\n") << "only the text, no screen";
}

}  // namespace
}  // namespace testing_support
