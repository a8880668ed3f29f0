// Turns the errno of a failed file operation into the run-time failure stop.
#ifndef MAILSIFT_SUPPORT_FILE_ERRORS_H_
#define MAILSIFT_SUPPORT_FILE_ERRORS_H_

#include <string>

#include "support/stop.h"

namespace mailsift {

// Stops the run with the failure number for `error`, raised by an operation
// on `path`. A missing name is 3 rather than 2 when a directory of its path
// is missing.
[[noreturn]] void FailFileOperation(int error, const std::string& path, FailurePlace place);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_ERRORS_H_
