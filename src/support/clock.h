// The local time, as the platform's clock tells it.
#ifndef MAILSIFT_SUPPORT_CLOCK_H_
#define MAILSIFT_SUPPORT_CLOCK_H_

#include "support/platform.h"

namespace mailsift {

LocalTime LocalTimeNow();

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_CLOCK_H_
