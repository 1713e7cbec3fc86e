// A signal landed by strace before each system call a run makes on its
// way to a wait on a pipe: Linux's strace, and Linux's ppoll as the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/support/gem_format.h"
#include "tests/support/programs.h"
#include "tests/support/waiting_fifo.h"

namespace testing_support {
namespace {

// The system calls of a run that waits on a pipe, from the last handler
// installed to the wait itself (the first ppoll), as strace lists them:
// the program's own window for a signal to land in. Each with its number
// among the calls of its name from the start, as strace's "when" counts.
std::vector<std::pair<std::string, int>> CallsBeforeTheWait(const std::string& trace) {
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  std::size_t from = 0;
  for (const std::string& line : Rows(trace)) {
    std::string name = line.substr(0, line.find('('));
    if (name == "ppoll") break;
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;
    calls.emplace_back(name, ++seen[name]);
    if (name == "rt_sigaction") from = calls.size();
  }
  return {calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()};
}

// A break or a termination signal that lands just before any call the
// program makes between installing its handlers and waiting on the pipe,
// or interrupts one that can be interrupted, ends the run at once: by the
// signal, or with 255 for a break, leaving no metafile or its prologue.
// strace under setarch -R: with the address layout the same in every run,
// a run makes the same calls as the probe that counted them (the address
// sanitizer's runtime reads its own memory map in as many reads as the
// layout takes), so that "the Nth close" is one call in each.
RunResult TracedRun(const std::string& strace, std::vector<std::string> arguments, const std::filesystem::path& dir) {
  const std::string setarch = "/usr/bin/setarch";
  if (access(setarch.c_str(), X_OK) != 0) return RunWithoutTerminal(strace, arguments, dir);
  arguments.insert(arguments.begin(), {"-R", strace});
  return RunWithoutTerminal(setarch, arguments, dir);
}

TEST(ReadOfAPipe, ASignalBeforeAnyCallUpToTheWaitEndsTheRun) {
  const std::string strace = "/usr/bin/strace";
  TempDir probe;
  if (access(strace.c_str(), X_OK) != 0 ||
      RunWithoutTerminal(strace, {"-o", "/dev/null", "/bin/true"}, probe.path()).exit_status != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  const std::string traced = "trace=openat,close,newfstatat,fstat,getdents64,read,write,fcntl,ioctl,poll,ppoll,"
                             "rt_sigprocmask,rt_sigaction,lseek";
  std::vector<std::pair<std::string, int>> calls;
  {
    TempDir dir;
    WaitingFifo fifo(dir, "DRAW.PLT");
    ASSERT_TRUE(fifo.ready());
    TracedRun(strace, {"-o", "trace", "-e", traced, "-e", "inject=ppoll:signal=SIGTERM:when=1",
                                kQuillan.string(), "draw"}, dir.path());
    Bytes trace = ReadFile(dir / "trace");
    calls = CallsBeforeTheWait(std::string(trace.begin(), trace.end()));
  }
  ASSERT_GT(calls.size(), 10u) << "the calls from the handlers to the wait";
  for (const auto& [call, n] : calls) {
    bool interruptible = call == "read" || call == "write" || call == "poll";
    for (int signal_number : {SIGINT, SIGTERM})
      for (bool eintr : {false, true}) {
        if (eintr && !interruptible) continue;
        std::string at = call + " #" + std::to_string(n) + (eintr ? " failing with EINTR" : "") + ", " +
                         (signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        SCOPED_TRACE(at);
        TempDir dir;
        WaitingFifo fifo(dir, "DRAW.PLT");
        ASSERT_TRUE(fifo.ready());
        std::string inject = "inject=" + call + (eintr ? ":error=EINTR" : "") +
                             ":signal=" + std::to_string(signal_number) + ":when=" + std::to_string(n);
        auto start = std::chrono::steady_clock::now();
        RunResult r = TracedRun(strace, {"-o", "/dev/null", "-e", "trace=" + call, "-e", inject,
                                                  kQuillan.string(), "draw"}, dir.path());
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait ended";
        if (signal_number == SIGINT) {
          EXPECT_EQ(r.exit_status, 255);
          EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
        } else {
          EXPECT_EQ(r.signal_number, SIGTERM);
        }
        if (dir.Exists("DRAW.GEM")) {
          EXPECT_EQ(dir.Read("DRAW.GEM"), UnfinishedMetafile({}));
        }
      }
  }
}

}  // namespace
}  // namespace testing_support
