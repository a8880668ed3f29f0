// File names as the program spells them, as the file system takes them, and
// the few things the program does to names and directories itself: look at a
// name, remove it, give a whole file its name without ever taking another's,
// make a directory's names durable, lock a directory, flush a file system.
#ifndef MAILSIFT_SUPPORT_FILE_NAMES_H_
#define MAILSIFT_SUPPORT_FILE_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/platform.h"
#include "support/stop.h"
#include "support/text.h"

namespace mailsift {

// The separator put between a directory and a name the program adds: "/"
// on POSIX systems, "\\" on Windows.
#ifdef _WIN32
inline constexpr char kDirectorySeparator = '\\';
#else
inline constexpr char kDirectorySeparator = '/';
#endif

// Whether `c` separates directories in a native path: "/", and on Windows
// "\\" too.
bool IsPathSeparator(char c);

// The name handed to the file system, in which a backslash separates
// directories: on POSIX systems it becomes "/"; Windows takes it as it is
// (and "/" too), so the name is handed over unchanged.
std::string NativePath(const std::string& name);

// A native path cut after its last separator: the directory keeps that
// separator and is empty for a name in the current directory.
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

// Whether a new file may take `name`: free when it is missing, taken when
// anything has it. A look that fails for any other reason stops the run at
// `place` with that failure's own number (an outbound "directory" that is a
// file gives failure 3), so that no name is used on a guess.
NameUse LookUpName(const Text& name, FailurePlace place);

// Whether `name` still names the file `before` was taken of, unchanged: the
// same file, of the same size, not written since. A name that cannot be
// looked at has changed.
bool SameFileSince(const FileStatus& before, const Text& name);

// Removes `name` if it can; whether it did is not reported.
void RemoveName(const Text& name);

// Removes a file when it goes, unless told to keep it: a file that is not
// whole while the run stops, or the temporary name of one that is.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(Text name) : name_(std::move(name)) {}
  ~RemoveOnExit() {
    if (!name_.empty()) RemoveName(name_);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  void Keep() { name_.clear(); }

 private:
  Text name_;
};

// Removes the file `name`; a failure stops the run at `place` (2 when it is
// missing, 5 when it is read-only or a directory).
void DeleteNamedFile(const Text& name, FailurePlace place);

// Stops the run at `place`, with failure 5 (150 on a read-only file system)
// or the failure of the look, unless the file `name` could be removed now.
void CheckRemovable(const Text& name, FailurePlace place);

// Stops the run at `place` with its failure unless the directory of `path`
// (a directory setting) opens as its flush needs.
void CheckDirectoryOpens(const Text& path, FailurePlace place);

// Makes the directory `path` (a directory setting, ending in its separator)
// unless it is there; a failure stops the run at `place`.
void MakeDirectoryIfMissing(const Text& path, FailurePlace place);

// Copies the file `from` to the new name `to`, whole and on stable storage.
// False when `to` is taken; any other failure stops the run at `place`, and
// what was copied goes.
bool CopyToNewName(const Text& from, const Text& to, FailurePlace place);

// How a rename that replaces nothing went.
enum class RenameResult {
  kRenamed,
  kTaken,            // `name` exists
  kGone,             // `existing` does not
  kUnsupported,      // the file system cannot promise to replace nothing
  kOtherFileSystem,  // `name` lies on another file system than `existing`
};

// Renames `existing` to `name`, only while `name` is free; where the file
// system cannot rename so, by a link to `name` and the removal of
// `existing`. Any other failure stops the run at `place`.
RenameResult RenameUnlessTaken(const Text& existing, const Text& name, FailurePlace place);

// How giving a whole file its name went. kUnsupported: the file system
// cannot do it that way.
enum class PlaceResult { kPlaced, kNameTaken, kUnsupported };

// Gives the file `existing` the second name `name`, which must be free.
// Any failure but a taken name or a file system without links stops the run
// at `place`.
PlaceResult LinkIntoPlace(const Text& existing, const Text& name, FailurePlace place);

// Renames `existing` to `name`, only while `name` is free. Any failure but a
// taken name or a file system that cannot promise that stops the run at
// `place`.
PlaceResult RenameIntoPlace(const Text& existing, const Text& name, FailurePlace place);

// The running process's identifier, which tells the names a run makes for
// itself from other runs' names.
std::uint32_t ProcessIdentifier();

// The directory that a directory setting or a file name in it stands for:
// its part up to the last separator, "." for the current directory.
std::string DirectoryOf(const Text& path);

// Makes durable the names in the directory of `path` (its part up to the last
// separator: the current directory when it has none, the directory itself
// for a directory setting, which ends in its separator). A file system that
// cannot sync a directory is taken at its word; any other failure stops the
// run.
void SyncDirectoryOf(const Text& path);

// A file written whole before it has a name: it vanishes if the run stops,
// however it stops, until Link names it. Failures stop the run, at the
// places of a notice's creation, writing, flush and closing.
class UnnamedFile {
 public:
  UnnamedFile() = default;
  // Closes quietly: a file not yet named is gone with its handle.
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Creates the file in the directory of `directory_path` (a directory
  // setting). False, leaving this closed, where the file system has no such
  // files.
  bool Create(const Text& directory_path);
  // Writes all of `bytes`; a short write stops with 101.
  void Write(std::string_view bytes);
  // Puts the bytes on stable storage.
  void Sync();
  // Gives the file the name `name` while it is free.
  PlaceResult Link(const Text& name);
  void Close();

 private:
  std::string directory_;  // native, for the failure messages
  int handle_ = -1;
};

// The lock that keeps a second run out of a directory while a run works in
// it: held from Take until this goes, or the process ends.
class DirectoryLock {
 public:
  enum class Result {
    kLocked,
    kHeldElsewhere,  // another run (or another holder) has it
    kNotLocked,      // no such directory, or no locks on its file system
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock of the directory of `path` (a directory setting).
  Result Take(const Text& path);

 private:
  int handle_ = -1;
};

// One flush of a whole file system, for the file system of a directory: the
// bytes of every file written to it and every name made or removed in it
// reach stable storage together.
class FileSystemFlush {
 public:
  FileSystemFlush() = default;
  ~FileSystemFlush();
  FileSystemFlush(const FileSystemFlush&) = delete;
  FileSystemFlush& operator=(const FileSystemFlush&) = delete;

  // Opens the directory of `path` (a directory setting) before anything is
  // written there, so that a write-back failure of anything written later
  // is reported, and tries one flush. False, holding nothing, where that
  // cannot be done: the platform has no such flush, or the directory cannot
  // be opened or flushed.
  bool Start(const Text& path);
  bool started() const { return handle_ >= 0; }
  // Whether a file of status `status` lies on the file system flushed.
  bool Covers(const FileStatus& status) const;
  // Flushes; a failure stops the run.
  void Flush();

 private:
  std::string directory_;
  int handle_ = -1;
  std::uint64_t device_ = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_NAMES_H_
