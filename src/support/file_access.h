// The rules for which names may be opened, written and removed, applied
// above the platform's raw primitives so that every platform keeps them
// alike: a directory is never opened or removed as a file, and a file
// without any write permission (the read-only attribute) opens for reading
// only and is never created over, written or removed, whoever runs the
// program.
#ifndef MAILSIFT_SUPPORT_FILE_ACCESS_H_
#define MAILSIFT_SUPPORT_FILE_ACCESS_H_

#include <string>

#include "support/platform.h"

namespace mailsift {

// Opens `path` in `mode` on the current platform and returns the handle,
// with what the open file is in *status. Fails (-1, *error set) with EISDIR
// for a directory, EACCES for a read-only file in any mode but kRead, EEXIST
// for kCreateExclusive on a taken name, or the platform's own error.
int OpenFile(const std::string& path, OpenMode mode, FileStatus* status, int* error);

// Removes the file `path`. Fails with EISDIR for a directory, EACCES for a
// read-only file, or the platform's own error. A symbolic link is removed
// itself, whatever it points to.
bool RemoveFile(const std::string& path, int* error);

// Whether RemoveFile could remove `path` now: it is no directory, not
// read-only (a symbolic link is removed itself, whatever it points to) and
// the platform lets the run remove it. Removes nothing.
bool CanRemoveFile(const std::string& path, int* error);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_ACCESS_H_
