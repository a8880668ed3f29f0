/*
 * Asks whichever platform is current at each call, keeping nothing.
 */
#include "support/clock.h"

namespace mailsift {

LocalTime LocalTimeNow() { return CurrentPlatform().Now(); }

}  // namespace mailsift
