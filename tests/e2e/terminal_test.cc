#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {

struct TerminalRun {
  int exit_code = -1;
  std::string screen;  // every byte the terminal received
};

// Runs the binary in `site` with its standard streams on a pseudo-terminal
// and a UTF-8 locale.
TerminalRun RunOnTerminal(const Site& site) {
  TerminalRun run;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed: " << errno;
    return run;
  }
  if (child == 0) {
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (chdir(site.root().c_str()) != 0) _exit(126);
    const std::string binary = BinaryPath();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Read until the child has gone and the terminal has nothing more; a
  // bounded wait keeps a hung child from hanging the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int polled = poll(&ready, 1, 100);
    if (polled > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        run.screen.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;  // EIO once the child's side is closed
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(TerminalTest, ProgressRowAndGlyphsOnAUtf8Terminal) {
  Site site;
  site.Standard();
  site.File("SPOOL/CAROL", "From a@b.example\r\n\r\n").File("SPOOL/DAVE", "x\r\n");
  const TerminalRun run = RunOnTerminal(site);
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  // Each examined file overwrites the row: to its start, the text, then the
  // rest of the row cleared.
  EXPECT_NE(run.screen.find("\rscanning SPOOL/CAROL\x1b[K"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("\rscanning SPOOL/DAVE\x1b[K"), std::string::npos) << run.screen;
  // The setup line is framed by U+25A0 in UTF-8, never the raw byte.
  EXPECT_NE(run.screen.find(" \xE2\x96\xA0 NDN.ASC File not found, using default notice text "
                            "\xE2\x96\xA0"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(run.screen.find('\xFE'), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("2 spool files examined:"), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace mailsift::testing
