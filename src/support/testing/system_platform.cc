/*
 * Chooses the platform at compile time: Win32 where _WIN32 is defined, POSIX everywhere else.
 */
#include "support/testing/system_platform.h"

#ifdef _WIN32
#include "support/platform_win32.h"
#else
#include "support/platform_posix.h"
#endif

namespace mailsift {

std::unique_ptr<Platform> NewSystemPlatform() {
#ifdef _WIN32
  return NewWin32Platform();
#else
  return NewPosixPlatform();
#endif
}

}  // namespace mailsift
