// The run: banner, setup, scan and summary, in that order, and the one place
// where every stop ends.
#ifndef MAILSIFT_RUN_RUN_DRIVER_H_
#define MAILSIFT_RUN_RUN_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"

namespace mailsift {

// Runs the whole program on `platform` with the command-line `arguments`
// (without the program name) and returns the exit code. Every stop ends
// here: the console is finished, a run-time failure's message goes to
// standard output (to the console when standard output fails) and a console
// line names what failed.
int RunMailsift(const std::vector<std::string>& arguments, Platform& platform);

}  // namespace mailsift

#endif  // MAILSIFT_RUN_RUN_DRIVER_H_
