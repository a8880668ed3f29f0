// Turns the errno of a failed file operation into the run-time failure stop.
#ifndef MAILSIFT_SUPPORT_FILE_ERRORS_H_
#define MAILSIFT_SUPPORT_FILE_ERRORS_H_

#include <string>

#include "support/stop.h"

namespace mailsift {

// Stops the run with the failure number for `error`, raised by an operation
// at `place` on the file `name` (as the program spells it; "" for a standard
// stream). A missing name is 3 rather than 2 when a directory of its path is
// missing. A stop signal that is pending ends the run instead, since it may
// be what cut the operation short.
[[noreturn]] void FailFileOperation(int error, const std::string& name, FailurePlace place);

// As FailFileOperation, but a pending stop signal is left alone: for work on
// another thread, whose stops the run takes on its own thread.
[[noreturn]] void FailFileOperationOffThread(int error, const std::string& name,
                                             FailurePlace place);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_ERRORS_H_
