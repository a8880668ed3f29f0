// The mailsift command.
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/platform_posix.h"

int main(int argc, char** argv) {
  mailsift::CatchInterrupts();
  const auto platform = mailsift::NewPosixPlatform();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return mailsift::RunMailsift(arguments, *platform);
}
