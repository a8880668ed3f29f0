#include "support/file_errors.h"

#include <cerrno>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/platform.h"

namespace mailsift {
namespace {

// Whether the directory part of `path` names an existing directory.
bool ParentDirectoryExists(const std::string& path) {
  const std::string parent = SplitPath(path).directory;
  if (parent.empty()) return true;  // the current directory
  FileStatus status;
  int error = 0;
  return CurrentPlatform().Stat(parent, &status, &error) && status.kind == FileKind::kDirectory;
}

// The failure number for `error`, raised by an operation on `path`.
int FailureNumberFor(int error, const std::string& path) {
  switch (error) {
    case ENOENT: return ParentDirectoryExists(path) ? kFailureFileNotFound : kFailurePathNotFound;
    case ENOTDIR: return kFailurePathNotFound;
    case EMFILE:
    case ENFILE: return kFailureTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kFailureAccessDenied;
    case EROFS: return kFailureWriteProtected;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kFailureDiskWrite;
#ifdef _WIN32
    case ENXIO: return kFailureDriveNotReady;  // the Windows platform's "drive not ready"
#endif
    case ENOMEM: return kFailureOutOfMemory;
    default: return kFailureGeneral;  // EIO and everything else
  }
}

}  // namespace

void FailFileOperation(int error, const std::string& name, FailurePlace place) {
  CheckInterrupt();
  FailFileOperationOffThread(error, name, place);
}

void FailFileOperationOffThread(int error, const std::string& name, FailurePlace place) {
  FailRunOnFile(FailureNumberFor(error, NativePath(name)), place, name, error);
}

}  // namespace mailsift
