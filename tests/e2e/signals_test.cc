// The real binary stopped by signals while a read waits: a FIFO with a
// writer that never writes stands in for EXCEPT, so the run is known to be
// blocked when the signal comes. Each run is bounded: a run that outlives
// its signal is killed and fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(10);

// A site whose EXCEPT is a FIFO that this holds open for writing, so that
// reading it waits for ever.
class BlockingSite {
 public:
  BlockingSite() {
    site_.Standard();
    fifo_ = (fs::path(site_.root()) / "PW/EXCEPT").string();
    fs::remove(fifo_);
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    writer_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
  }
  ~BlockingSite() { close(writer_); }

  const Site& site() const { return site_; }

  // Waits until process `pid` sleeps with the FIFO open: blocked in its read.
  bool WaitUntilBlocked(pid_t pid) const {
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto deadline = Clock::now() + kRunLimit;
    int sleeping_polls = 0;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!HoldsFifo(proc) || State(proc) != 'S') {
        sleeping_polls = 0;
      } else if (++sleeping_polls == 3) {
        return true;
      }
    }
    ADD_FAILURE() << "the run never blocked on the FIFO";
    return false;
  }

 private:
  bool HoldsFifo(const std::string& proc) const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(proc + "/fd", ignored)) {
      if (fs::read_symlink(entry.path(), ignored) == fifo_) return true;
    }
    return false;
  }

  // The state letter of /proc/PID/stat: after the command name in parentheses.
  static char State(const std::string& proc) {
    std::ifstream stat(proc + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
  }

  Site site_;
  std::string fifo_;
  int writer_ = -1;
};

// Waits for `pid` at most until `deadline`, then kills it; its exit code, or
// 128 + the signal that ended it.
int WaitBounded(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the run outlived its signal";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SignalsTest, EachStopSignalEndsABlockedReadWithItsExitCode) {
  struct Case {
    const char* what;
    int signal;
    int exit_code;
    std::string console_end;  // after the banner
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, 255, "^C\n"},
      {"SIGTERM", SIGTERM, 143, "\n"},
      {"SIGHUP", SIGHUP, 129, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockingSite blocking;
    const Site& site = blocking.site();
    char err_name[] = "/tmp/mailsift-err-XXXXXX";
    const int err_fd = mkstemp(err_name);
    const pid_t child = fork();
    if (child == 0) {
      dup2(open("/dev/null", O_RDWR), STDIN_FILENO);
      dup2(open("/dev/null", O_RDWR), STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      if (chdir(site.root().c_str()) != 0) _exit(126);
      const std::string binary = BinaryPath();
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err_fd);
    if (blocking.WaitUntilBlocked(child)) kill(child, c.signal);
    EXPECT_EQ(WaitBounded(child, Clock::now() + kRunLimit), c.exit_code);
    EXPECT_EQ(ReadWholeFile(err_name), Banner() + c.console_end);
    unlink(err_name);
    // (The site's tree is not read whole: reading the FIFO would wait.)
    EXPECT_TRUE(fs::is_empty(fs::path(site.root()) / "OUT"));
  }
}

// Ctrl-C typed on a terminal: "^C" shows once, whether the terminal's driver
// echoes it (ECHOCTL) or the program writes it.
TEST(SignalsTest, TypedCtrlCShowsOnceOnATerminal) {
  for (const bool echoctl : {true, false}) {
    SCOPED_TRACE(echoctl ? "ECHOCTL on" : "ECHOCTL off");
    BlockingSite blocking;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << errno;
    if (child == 0) {
      termios modes;
      tcgetattr(STDIN_FILENO, &modes);
      modes.c_lflag |= ECHO | ISIG;
      if (echoctl) {
        modes.c_lflag |= ECHOCTL;
      } else {
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &modes);
      if (chdir(blocking.site().root().c_str()) != 0) _exit(126);
      const std::string binary = BinaryPath();
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string screen;
    const auto read_screen = [&] {
      char buffer[4096];
      pollfd ready{master, POLLIN, 0};
      while (poll(&ready, 1, 50) > 0) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child's side is closed
        screen.append(buffer, static_cast<std::size_t>(got));
      }
    };
    if (blocking.WaitUntilBlocked(child)) {
      read_screen();
      ASSERT_EQ(write(master, "\x03", 1), 1);
    }
    const int exit_code = WaitBounded(child, Clock::now() + kRunLimit);
    read_screen();
    close(master);
    EXPECT_EQ(exit_code, 255);
    ASSERT_GE(screen.size(), 4u) << screen;
    EXPECT_EQ(screen.substr(screen.size() - 4), "^C\r\n") << screen;
    EXPECT_EQ(screen.find("^C"), screen.rfind("^C")) << screen;
  }
}

}  // namespace
}  // namespace mailsift::testing
