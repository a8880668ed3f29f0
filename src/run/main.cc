// The mailsift command.
#include <string>
#include <vector>

#include "run/run_driver.h"
#ifdef _WIN32
#include "support/platform_win32.h"
#else
#include "support/platform_posix.h"
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifndef _WIN32
  mailsift::OpenMissingStandardStreams();  // before anything opens a file
#endif
  mailsift::CatchInterrupts();
#ifdef _WIN32
  // Windows hands argv over in the ANSI code page, which would garble names.
  const auto platform = mailsift::NewWin32Platform();
  const std::vector<std::string> arguments = mailsift::CommandLineArguments();
#else
  const auto platform = mailsift::NewPosixPlatform();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
  return mailsift::RunMailsift(arguments, *platform);
}
