// The platform of a POSIX system.
#ifndef MAILSIFT_SUPPORT_PLATFORM_POSIX_H_
#define MAILSIFT_SUPPORT_PLATFORM_POSIX_H_

#include <memory>

#include "support/platform.h"

namespace mailsift {

// Makes the POSIX platform. Catching the keyboard interrupt is installed by
// the first call of CatchInterrupts on it.
std::unique_ptr<Platform> NewPosixPlatform();

// Installs the Ctrl-C handler, which only records the interrupt, and turns
// a broken pipe into a failed write.
void CatchInterrupts();

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_PLATFORM_POSIX_H_
