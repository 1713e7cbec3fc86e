// --help to a stream that cannot take it, and --version in a
// pseudo-terminal.
#include <gtest/gtest.h>

#include "packaging/version.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

TEST(HelpAndVersion, AFailedWriteOfTheTextIsAFailure) {
  // Each text goes to a stream that refuses it. The broken pipe's reader
  // has ended before the program starts: the shell waits for it.
  struct Stream {
    const char* name;
    const char* before;
    const char* redirection;
  };
  for (Stream s : {Stream{"full device", "", ">/dev/full"}, Stream{"closed stream", "", ">&-"},
                   Stream{"broken pipe", "mkfifo pipe; true <pipe & reader=$!; exec 4>pipe; wait $reader; ", ">&4"}}) {
    SCOPED_TRACE(s.name);
    for (const char* option : {"--help", "--version"}) {
      TempDir dir;
      std::string command =
          std::string(s.before) + "'" + kQuillan.string() + "' " + option + " " + s.redirection + "; echo $? >status";
      RunWithoutTerminal("/bin/sh", {"-c", command}, dir.path());
      EXPECT_EQ(dir.Read("status"), Bytes({'1', '0', '1', '\n'})) << option;
    }
  }
}

TEST(HelpAndVersion, DrawNothingOnATerminal) {
  TempDir dir;
  TerminalRun run = RunInTerminal(kQuillan, {"--version"}, dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "quillan " + std::string(package::kVersion) + "\r\n") << "only the text, no screen";
}

}  // namespace
}  // namespace testing_support
