#include "support/file_names.h"

#include <algorithm>

#include "support/file_access.h"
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

}  // namespace mailsift
