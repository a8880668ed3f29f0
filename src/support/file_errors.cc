#include "support/file_errors.h"

#include <algorithm>
#include <cerrno>

#include "support/failure_numbers.h"
#include "support/platform.h"

namespace mailsift {
namespace {

// Whether the directory part of `path` names an existing directory.
bool ParentDirectoryExists(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // the current directory
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  FileStatus status;
  int error = 0;
  return CurrentPlatform().Stat(parent, &status, &error) && status.is_directory;
}

}  // namespace

int FailureNumberFor(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return ParentDirectoryExists(path) ? kFailureFileNotFound : kFailurePathNotFound;
    case ENOTDIR: return kFailurePathNotFound;
    case EMFILE:
    case ENFILE: return kFailureTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kFailureAccessDenied;
    case EROFS: return kFailureWriteProtected;
    case ENOSPC:
    case EDQUOT: return kFailureDiskWrite;
    case ENOMEM: return kFailureOutOfMemory;
    default: return kFailureGeneral;  // EIO and everything else
  }
}

void FailFileOperation(int error, const std::string& path, FailurePlace place) {
  FailRun(FailureNumberFor(error, path), place);
}

std::string NativePath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace mailsift
