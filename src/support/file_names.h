// File names as the program spells them, and as the file system takes them.
#ifndef MAILSIFT_SUPPORT_FILE_NAMES_H_
#define MAILSIFT_SUPPORT_FILE_NAMES_H_

#include <string>

#include "support/text.h"

namespace mailsift {

// The name handed to the file system: a backslash separates directories.
std::string NativePath(const std::string& name);

// A native path cut after its last "/": the directory keeps that separator
// and is empty for a name in the current directory.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(const std::string& native_path);

// Whether the file can be opened for reading; the empty name (standard input)
// always can. Never stops the run.
bool FileExists(const Text& name);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_NAMES_H_
