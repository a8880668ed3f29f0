// The platform of the system the tests run on, for tests of the real disk
// that hold on every system.
#ifndef MAILSIFT_SUPPORT_TESTING_SYSTEM_PLATFORM_H_
#define MAILSIFT_SUPPORT_TESTING_SYSTEM_PLATFORM_H_

#include <memory>

#include "support/platform.h"

namespace mailsift {

std::unique_ptr<Platform> NewSystemPlatform();

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_SYSTEM_PLATFORM_H_
