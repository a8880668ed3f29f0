#include "support/stop.h"

#include <cstdio>

namespace mailsift {

void StopRun(int exit_code) { throw RunStop{exit_code, false, FailurePlace::kNone}; }

void FailRun(int number, FailurePlace place) { throw RunStop{number, true, place}; }

std::string FailureMessage(int number, FailurePlace place) {
  const auto code = static_cast<std::uint32_t>(place);
  char message[64];
  std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n", number,
                static_cast<unsigned>(code >> 16), static_cast<unsigned>(code & 0xFFFF));
  return message;
}

}  // namespace mailsift
