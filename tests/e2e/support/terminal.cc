#include "e2e/support/terminal.h"

#ifndef _WIN32
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace mailsift::testing {

TerminalRun RunOnTerminal(const Site& site, const TerminalSetup& setup) {
  TerminalRun run;
  winsize window{};
  window.ws_row = 24;
  window.ws_col = static_cast<unsigned short>(setup.columns);
  // The argument vector is made before the fork: the child only execs.
  const std::string binary = BinaryPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : setup.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &window);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed: " << errno;
    return run;
  }
  if (child == 0) {
    setenv("LANG", setup.locale.c_str(), 1);
    setenv("LC_ALL", setup.locale.c_str(), 1);
    if (chdir(site.root().c_str()) != 0) _exit(126);
    execv(binary.c_str(), argv.data());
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

}  // namespace mailsift::testing
#endif  // _WIN32
