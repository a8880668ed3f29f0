#include "support/file_access.h"

#include <cerrno>

namespace mailsift {
namespace {

bool Refuse(int code, int* error) {
  *error = code;
  return false;
}

// Whether a name whose status is `status` may be written or removed; sets
// *error when not.
bool MayChange(const FileStatus& status, int* error) {
  if (status.kind == FileKind::kDirectory) return Refuse(EISDIR, error);
  if (status.read_only) return Refuse(EACCES, error);
  return true;
}

}  // namespace

int OpenFile(const std::string& path, OpenMode mode, FileStatus* status, int* error) {
  Platform& platform = CurrentPlatform();
  if (mode != OpenMode::kRead && mode != OpenMode::kCreateExclusive) {
    // A name that cannot be looked at is left to the open to judge.
    FileStatus existing;
    int ignored = 0;
    if (platform.Stat(path, &existing, &ignored) && !MayChange(existing, error)) return -1;
  }
  const int handle = platform.Open(path, mode, error);
  if (handle < 0) return -1;
  // Looked at once it is open, since some systems open directories for
  // reading.
  bool usable = platform.StatHandle(handle, status, error);
  if (usable && status->kind == FileKind::kDirectory) usable = Refuse(EISDIR, error);
  if (!usable) {
    int ignored = 0;
    platform.Close(handle, &ignored);
    return -1;
  }
  return handle;
}

bool CanRemoveFile(const std::string& path, int* error) {
  Platform& platform = CurrentPlatform();
  FileStatus status;
  if (!platform.Stat(path, &status, error) && *error != ENOENT && *error != ELOOP) return false;
  if (!status.symbolic_link && !MayChange(status, error)) return false;
  return platform.CheckRemovable(path, error);
}

bool RemoveFile(const std::string& path, int* error) {
  Platform& platform = CurrentPlatform();
  FileStatus status;
  int ignored = 0;
  if (platform.Stat(path, &status, &ignored) && !status.symbolic_link &&
      !MayChange(status, error)) {
    return false;
  }
  return platform.Remove(path, error);
}

}  // namespace mailsift
