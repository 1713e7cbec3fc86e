// --help to a full device, and --version in a pseudo-terminal.
#include <gtest/gtest.h>

#include "tests/support/programs.h"

namespace testing_support {
namespace {

TEST(HelpAndVersion, AFailedWriteOfTheTextIsAFailure) {
  TempDir dir;
  RunResult r = RunWithoutTerminal("/bin/sh", {"-c", "exec '" + kQuillan.string() + "' --help >/dev/full"}, dir.path());
  EXPECT_EQ(r.exit_status, 101);
}

TEST(HelpAndVersion, DrawNothingOnATerminal) {
  TempDir dir;
  TerminalRun run = RunInTerminal(kQuillan, {"--version"}, dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "quillan 1.1\r\n") << "only the text, no screen";
}

}  // namespace
}  // namespace testing_support
