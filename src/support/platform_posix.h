// The platform of a POSIX system.
#ifndef MAILSIFT_SUPPORT_PLATFORM_POSIX_H_
#define MAILSIFT_SUPPORT_PLATFORM_POSIX_H_

#include <memory>

#include "support/platform.h"

namespace mailsift {

// Makes the POSIX platform. The stop signals are caught once CatchInterrupts
// has been called.
std::unique_ptr<Platform> NewPosixPlatform();

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the run opens takes the place of a standard stream. Such a
// stream still fails as a closed one (EBADF). Called first, before anything
// opens a file.
void OpenMissingStandardStreams();

// Installs the handler of Ctrl-C (SIGINT), SIGTERM and SIGHUP, which only
// records the signal, and turns a broken pipe into a failed write.
void CatchInterrupts();

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_PLATFORM_POSIX_H_
