// The real binary run on a pseudo-terminal (POSIX systems only).
#ifndef MAILSIFT_TESTS_E2E_SUPPORT_TERMINAL_H_
#define MAILSIFT_TESTS_E2E_SUPPORT_TERMINAL_H_

#include <string>
#include <vector>

#include "e2e/support/site.h"

namespace mailsift::testing {

struct TerminalRun {
  int exit_code = -1;
  std::string screen;  // every byte the terminal received
};

// How the terminal is set up for a run.
struct TerminalSetup {
  std::string locale = "C.UTF-8";  // LANG and LC_ALL
  int columns = 80;                // the window's width
  std::vector<std::string> arguments;
};

// Runs the binary in `site` with its standard streams on a pseudo-terminal.
// The terminal driver turns each line end into CR LF.
TerminalRun RunOnTerminal(const Site& site, const TerminalSetup& setup = {});

}  // namespace mailsift::testing

#endif  // MAILSIFT_TESTS_E2E_SUPPORT_TERMINAL_H_
