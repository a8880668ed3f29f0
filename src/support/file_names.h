// File names as the program spells them, as the file system takes them, and
// the few things the program does to a name itself: look at it, remove it,
// give a file a second one, make a directory's names durable.
#ifndef MAILSIFT_SUPPORT_FILE_NAMES_H_
#define MAILSIFT_SUPPORT_FILE_NAMES_H_

#include <optional>
#include <string>

#include "support/platform.h"
#include "support/stop.h"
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

// What the file system has under a name, or nothing when the name cannot be
// looked at (missing, or any other failure). Never stops the run.
std::optional<FileStatus> NameStatus(const Text& name);

enum class NameUse { kFree, kTaken };

// Whether a new file may take `name`. Only a name known to be missing is
// free: one that cannot be looked at is taken, so nothing is written over it.
NameUse LookUpName(const Text& name);

// Whether `name` still names the file `before` was taken of, unchanged: the
// same file, of the same size, not written since. A name that cannot be
// looked at has changed.
bool SameFileSince(const FileStatus& before, const Text& name);

// Removes `name` if it can; whether it did is not reported.
void RemoveName(const Text& name);

enum class LinkResult { kLinked, kNameTaken, kLinksUnsupported };

// Gives the file `existing` the second name `name`, which must be free.
// Any failure but a taken name or a file system without links stops the run
// at `place`.
LinkResult LinkIntoPlace(const Text& existing, const Text& name, FailurePlace place);

// Makes durable the names in the directory of `path` (its part up to the last
// separator: the current directory when it has none, the directory itself
// for a directory setting, which ends in its separator). A file system that
// cannot sync a directory is taken at its word; any other failure stops the
// run.
void SyncDirectoryOf(const Text& path);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_NAMES_H_
