#include "support/file_names.h"

#include <algorithm>
#include <cerrno>

#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/platform.h"

namespace mailsift {

std::string NativePath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

PathParts SplitPath(const std::string& native_path) {
  const std::size_t slash = native_path.rfind('/');
  if (slash == std::string::npos) return {std::string(), native_path};
  return {native_path.substr(0, slash + 1), native_path.substr(slash + 1)};
}

bool FileExists(const Text& name) {
  if (name.empty()) return true;
  FileStatus status;
  int error = 0;
  const int handle = OpenFile(NativePath(name), OpenMode::kRead, &status, &error);
  if (handle < 0) return false;
  CurrentPlatform().Close(handle, &error);
  return true;
}

std::optional<FileStatus> NameStatus(const Text& name) {
  FileStatus status;
  int error = 0;
  if (!CurrentPlatform().Stat(NativePath(name), &status, &error)) return std::nullopt;
  return status;
}

NameUse LookUpName(const Text& name) {
  FileStatus status;
  int error = 0;
  const bool found = CurrentPlatform().Stat(NativePath(name), &status, &error);
  return found || error != ENOENT ? NameUse::kTaken : NameUse::kFree;
}

bool SameFileSince(const FileStatus& before, const Text& name) {
  const std::optional<FileStatus> now = NameStatus(name);
  return now && now->device == before.device && now->inode == before.inode &&
         now->size == before.size && now->modified_ns == before.modified_ns;
}

void RemoveName(const Text& name) {
  int ignored = 0;
  RemoveFile(NativePath(name), &ignored);
}

LinkResult LinkIntoPlace(const Text& existing, const Text& name, FailurePlace place) {
  const std::string native_name = NativePath(name);
  int error = 0;
  if (CurrentPlatform().Link(NativePath(existing), native_name, &error)) {
    return LinkResult::kLinked;
  }
  if (error == EEXIST) return LinkResult::kNameTaken;
  if (error == EPERM || error == EOPNOTSUPP) return LinkResult::kLinksUnsupported;
  FailFileOperation(error, name, place);
}

void SyncDirectoryOf(const Text& path) {
  // The directory as the program spells it: the native path differs from it
  // only in its separators.
  Text directory = path.substr(0, SplitPath(NativePath(path)).directory.size());
  if (directory.empty()) directory = ".";
  // A file system that cannot sync a directory says EINVAL.
  int error = 0;
  if (!CurrentPlatform().SyncDirectory(NativePath(directory), &error) && error != EINVAL) {
    FailFileOperation(error, directory, FailurePlace::kFlushFile);
  }
}

}  // namespace mailsift
