// The real binary stopped by signals while a read waits: a FIFO with a
// writer that never writes stands in for EXCEPT, so the run is known to be
// blocked when the signal comes. Each run is bounded (Site::Run): a run
// that outlives its signal is killed and fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a run may take to block.
constexpr auto kBlockingLimit = std::chrono::seconds(10);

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
    const auto deadline = Clock::now() + kBlockingLimit;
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
    Launch launch;
    launch.while_running = [&](const Running& run) {
      if (blocking.WaitUntilBlocked(run.pid)) kill(run.pid, c.signal);
    };
    const RunResult result = site.Run({}, launch);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.console, Banner() + c.console_end);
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
    Launch launch = OnTerminal();
    launch.before_start = [echoctl] {
      termios modes;
      tcgetattr(STDIN_FILENO, &modes);
      modes.c_lflag |= ECHO | ISIG;
      if (echoctl) {
        modes.c_lflag |= ECHOCTL;
      } else {
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    };
    launch.while_running = [&](const Running& run) {
      if (blocking.WaitUntilBlocked(run.pid)) {
        ASSERT_EQ(write(run.terminal, "\x03", 1), 1);
      }
    };
    const RunResult run = blocking.site().Run({}, launch);
    EXPECT_EQ(run.exit_code, 255);
    ASSERT_GE(run.screen.size(), 4u) << run.screen;
    EXPECT_EQ(run.screen.substr(run.screen.size() - 4), "^C\r\n") << run.screen;
    EXPECT_EQ(run.screen.find("^C"), run.screen.rfind("^C")) << run.screen;
  }
}

}  // namespace
}  // namespace mailsift::testing
