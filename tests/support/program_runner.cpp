#include "tests/support/program_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testing_support {
namespace {

constexpr uid_t kNobody = 65534;
constexpr auto kTimeLimit = std::chrono::seconds(60);

// The Windows programs run under the launcher (Wine), the POSIX ones as
// they are; a shell or helper the tests start runs as it is either way.
std::vector<char*> ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::vector<std::string>& storage) {
  storage.clear();
#ifdef PROGRAM_LAUNCHER
  if (program.extension() == ".exe") storage.push_back(PROGRAM_LAUNCHER);
#endif
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// A run as another user cannot start a program in a folder closed to
// that user: a clone in /root (mode 700). Such a run starts a copy of the
// program, made once a process in a folder of mode 755 that is removed at
// exit.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path For(const std::filesystem::path& program) {
    std::lock_guard lock(mutex_);
    auto found = copies_.find(program.string());
    if (found != copies_.end()) return found->second;
    if (folder_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "qm-programs-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      folder_ = pattern;
      std::filesystem::permissions(folder_, static_cast<std::filesystem::perms>(0755));
    }
    // A folder a program each, so that each keeps its own name.
    std::filesystem::path copy = folder_ / std::to_string(copies_.size()) / program.filename();
    std::filesystem::create_directory(copy.parent_path());
    std::filesystem::permissions(copy.parent_path(), static_cast<std::filesystem::perms>(0755));
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, static_cast<std::filesystem::perms>(0755));
    return copies_.emplace(program.string(), copy).first->second;
  }

 private:
  std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<std::string, std::filesystem::path> copies_;
};

std::filesystem::path ProgramFor(const std::filesystem::path& program, const Limits& limits) {
  if (geteuid() != 0 || !(limits.unprivileged || limits.no_threads)) return program;
  static ReachableCopies copies;
  return copies.For(program);
}

// What /proc says of a process: its state letter (S: asleep in a call
// that waits) and the characters it has read so far; '?' and -1 where it
// cannot be read.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t end = line.rfind(')');  // the command may hold spaces
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

long long CharactersRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

void ApplyLimits(const Limits& limits) {
  if (limits.free_descriptors >= 0) {
    constexpr int kDescriptorLimit = 64;
    int null_fd = open("/dev/null", O_RDONLY);
    for (int fd = 3; fd < kDescriptorLimit - limits.free_descriptors; ++fd)
      if (fd != null_fd) dup2(null_fd, fd);
    rlimit r{kDescriptorLimit, kDescriptorLimit};
    setrlimit(RLIMIT_NOFILE, &r);
  }
  if (limits.max_file_size >= 0) {
    rlimit r{static_cast<rlim_t>(limits.max_file_size), static_cast<rlim_t>(limits.max_file_size)};
    setrlimit(RLIMIT_FSIZE, &r);
  }
  if (limits.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
  }
  if (limits.no_threads && geteuid() == 0) {
    // A user that no account and no other run has, so that the run is its
    // one process: the process number is unique among the living.
    const auto lone = static_cast<uid_t>(200000 + getpid());
    rlimit r{1, 1};
    if (setrlimit(RLIMIT_NPROC, &r) != 0 || setgroups(0, nullptr) != 0 || setgid(lone) != 0 || setuid(lone) != 0)
      _exit(126);
  }
}

// What the kernel says of a program still running at the time limit: its
// state, its signals pending, blocked, ignored and caught, and where it
// waits. Written out before it is killed, to tell a lost signal from a
// stall.
void ReportStuck(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::cerr << "program " << pid << " still running at the time limit:";
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
      std::cerr << " " << line;
  std::ifstream wchan(proc + "/wchan");
  std::string where;
  std::getline(wchan, where);
  std::ifstream syscall(proc + "/syscall");
  std::string call;
  std::getline(syscall, call);
  std::cerr << " wchan: " << where << " syscall: " << call << "\n";
}

void Decode(int status, int& exit_status, int& signal_number) {
  if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_number = WTERMSIG(status);
}

}  // namespace

RunResult RunWithoutTerminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& directory, const std::string& input,
                             const Limits& limits, const SignalWhen& signal_when) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(ProgramFor(program, limits), args, storage);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    if (chdir(directory.c_str()) != 0) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    ApplyLimits(limits);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  // The programs read at most one byte of input: a small input fits the
  // pipe, and what is left unread is simply dropped.
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  RunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_count = 2;
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  bool signalled = signal_when.signal_number == 0;
  // The run is over when the program has exited and its output is drained:
  // a helper it left behind (Wine's services) may hold the pipes open.
  bool exited = false;
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
    // Never after the program was reaped: its number may be another's by then.
    if (!signalled && !exited &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(signal_when.after_ms)) {
      std::error_code error;
      if (std::filesystem::file_size(signal_when.file, error) >= signal_when.size && !error) {
        kill(pid, signal_when.signal_number);
        if (signal_when.then_signal != 0) kill(pid, signal_when.then_signal);
        signalled = true;
      }
    }
    int ready = poll(fds, 2, exited ? 0 : signalled ? 50 : 1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0 && exited) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (!exited) {
    // Both pipes closed with the program still running: it closed them
    // itself, and ends in its own time unless the time is up.
    if (std::chrono::steady_clock::now() >= deadline) {
      ReportStuck(pid);
      kill(-pid, SIGKILL);  // its session's group: a tracer's program too
    }
    waitpid(pid, &status, 0);
  }
  Decode(status, result.exit_status, result.signal_number);
  return result;
}

TerminalRun RunInTerminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& directory, const TerminalScript& script) {
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(ProgramFor(program, script.limits), args, storage);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = static_cast<unsigned short>(script.columns);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    ApplyLimits(script.limits);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string slave_name = ptsname(master);
  TerminalRun result;
  bool sent = false;
  bool signal_due = false;
  long long read_before_keys = -1;
  bool signalled = script.signal_when.signal_number == 0;
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!signalled && !exited) {  // a reaped program's number may be another's
      std::error_code error;
      if (std::filesystem::file_size(script.signal_when.file, error) >= script.signal_when.size && !error) {
        kill(pid, script.signal_when.signal_number);
        if (script.signal_when.then_signal != 0) kill(pid, script.signal_when.then_signal);
        signalled = true;
      }
    }
    if (!sent && result.output.find(script.wait_for) != std::string::npos) {
      sent = true;
      if (script.delay_us > 0) usleep(static_cast<useconds_t>(script.delay_us));
      read_before_keys = CharactersRead(pid);
      if (!script.keys.empty()) (void)!write(master, script.keys.data(), script.keys.size());
      signal_due = script.signal_after_keys != 0;
    }
    // The signal after the keys is meant for a program that waits (at the
    // prompt, on a pipe or a FIFO): it goes once the program has read the
    // keys sent and is asleep in a call, its output read all the while.
    if (signal_due && !exited &&
        (script.keys.empty() || CharactersRead(pid) > read_before_keys) && ProcessState(pid) == 'S') {
      kill(pid, script.signal_after_keys);
      signal_due = false;
    }
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, signalled && !signal_due ? 100 : 1);
    if (ready > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (exited) break;  // slave closed and drained
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    else if (exited && ready <= 0) break;
  }
  if (!exited) {
    ReportStuck(pid);
    kill(-pid, SIGKILL);  // its session's group (forkpty made one)
    waitpid(pid, &status, 0);
  }
  Decode(status, result.exit_status, result.signal_number);
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  if (slave >= 0 && tcgetattr(slave, &settings) == 0) {
    result.echo_restored = (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON) && (settings.c_lflag & ISIG);
    termios raw = settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    char buffer[256];
    ssize_t n = read(slave, buffer, sizeof buffer);
    if (n > 0) result.leftover_input.assign(buffer, static_cast<std::size_t>(n));
  }
  if (slave >= 0) close(slave);
  close(master);
  return result;
}

}  // namespace testing_support
