/*
 * Owns one open handle, or stands for a standard stream when the name is empty. Both opening
 * methods go through TryOpen, which lets go of an earlier handle first; a handle_ of -1 means
 * nothing is open. Close reports failures, while the destructor and reassignment close silently.
 */
#include "support/file_handle.h"

#include <cerrno>
#include <utility>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/file_names.h"

namespace mailsift {

FileHandle::~FileHandle() { CloseQuietly(); }

// Leaves -1 behind in `other`, so that only one of the two closes the handle.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      standard_stream_(other.standard_stream_),
      status_(other.status_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    standard_stream_ = other.standard_stream_;
    status_ = other.status_;
  }
  return *this;
}

int FileHandle::TryOpen(const Text& name, OpenMode mode) {
  CheckInterrupt();
  CloseQuietly();
  name_ = name;
  path_ = NativePath(name);
  status_ = FileStatus{};
  int error = 0;
  standard_stream_ = name.empty();
  if (standard_stream_) {
    handle_ = mode == OpenMode::kRead ? kStandardInput : kStandardOutput;
    // A stream that cannot be looked at is taken as neither file nor device.
    if (!CurrentPlatform().StatHandle(handle_, &status_, &error)) status_ = FileStatus{};
    return 0;
  }
  handle_ = OpenFile(path_, mode, &status_, &error);
  return handle_ >= 0 ? 0 : error;
}

void FileHandle::Open(const Text& name, OpenMode mode, FailurePlace place) {
  const int error = TryOpen(name, mode);
  if (error != 0) Fail(error, place);
}

// For kCreateExclusive the expected miss is a name already taken, EEXIST; for other modes it is
// ENOENT. Any other error stops the run.
bool FileHandle::OpenUnlessAbsent(const Text& name, OpenMode mode, FailurePlace place) {
  const int error = TryOpen(name, mode);
  if (error == 0) return true;
  const int absent = mode == OpenMode::kCreateExclusive ? EEXIST : ENOENT;
  if (error == absent) return false;
  Fail(error, place);
}

// The handle is given up before the platform closes it, so after a failed close the destructor
// does not try again. A second Close stops the run.
void FileHandle::Close() {
  if (handle_ < 0) FailRun(kFailureFileNotOpen, FailurePlace::kCloseFile);
  CheckInterrupt();
  const int handle = std::exchange(handle_, -1);
  if (standard_stream_) return;
  int error = 0;
  if (!CurrentPlatform().Close(handle, &error)) Fail(error, FailurePlace::kCloseFile);
}

void FileHandle::CloseQuietly() {
  const int handle = std::exchange(handle_, -1);
  if (handle < 0 || standard_stream_) return;
  int ignored = 0;
  CurrentPlatform().Close(handle, &ignored);
}

void FileHandle::Fail(int error, FailurePlace place) const {
  FailFileOperation(error, name_, place);
}

}  // namespace mailsift
