/*
 * Carries out the operations on names through the current platform, mostly in one pattern: take a
 * pending interrupt, turn the name into its native spelling, make the call, then sort the errno.
 * Errors a caller can act on, such as a taken name, come back as a result; the others go to
 * FailFileOperation, which does not return. Code that must not stop the run, such as the
 * destructors, discards errors instead. The three classes at the end own a platform handle, with
 * -1 for none, and their Create, Take or Start has to succeed before that handle is of use.
 */
#include "support/file_names.h"

#include <algorithm>
#include <cerrno>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/file_handle.h"
#include "support/platform.h"
#include "support/text_writer.h"

namespace mailsift {

#ifdef _WIN32
bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Windows takes "\\" and "/" alike: the name goes to the platform as it is
// spelt, which names every file by a full path made of its names, and
// never as a "/" path that the system could take for another system's
// root (wine takes "/UUPLUS/..." for a path of its host).
std::string NativePath(const std::string& name) { return name; }
#else
// A backslash is an ordinary character here, so a name has to pass through NativePath before it is
// split.
bool IsPathSeparator(char c) { return c == '/'; }

std::string NativePath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}
#endif

PathParts SplitPath(const std::string& native_path) {
  const auto last = std::find_if(native_path.rbegin(), native_path.rend(), IsPathSeparator);
  if (last == native_path.rend()) return {std::string(), native_path};
  // The reverse distance is the separator's index plus one, so the separator stays with the
  // directory: in "OUT/FILE" it sits at index 3, the cut is 4, and the parts are "OUT/" and
  // "FILE".
  const auto cut = static_cast<std::size_t>(native_path.rend() - last);
  return {native_path.substr(0, cut), native_path.substr(cut)};
}

bool FileExists(const Text& name) {
  if (name.empty()) return true;
  FileStatus status;
  int error = 0;
  // Opens the file rather than only looking at it, so a file that exists but cannot be read gives
  // false, as does a directory, which OpenFile refuses.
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

NameUse LookUpName(const Text& name, FailurePlace place) {
  FileStatus status;
  int error = 0;
  if (CurrentPlatform().Stat(NativePath(name), &status, &error)) return NameUse::kTaken;
  if (error == ENOENT) return NameUse::kFree;
  // A symbolic link that loops has the name all the same.
  if (error == ELOOP) return NameUse::kTaken;
  FailFileOperation(error, name, place);
}

bool SameFileSince(const FileStatus& before, const Text& name) {
  const std::optional<FileStatus> now = NameStatus(name);
  // A missing file ends the chain at the first test. Device and inode tell a file replaced under
  // the same name; size and time tell one written in place. A rewrite of 5 bytes with 5 others
  // leaves the size alone and shows in the time.
  return now && now->device == before.device && now->inode == before.inode &&
         now->size == before.size && now->modified_ns == before.modified_ns;
}

// Takes no interrupt and raises no stop, because RemoveOnExit calls it from a destructor, possibly
// while a RunStop is unwinding; a second exception there would end the process.
void RemoveName(const Text& name) {
  int ignored = 0;
  RemoveFile(NativePath(name), &ignored);
}

void DeleteNamedFile(const Text& name, FailurePlace place) {
  CheckInterrupt();
  int error = 0;
  if (!RemoveFile(NativePath(name), &error)) FailFileOperation(error, name, place);
}

void CheckRemovable(const Text& name, FailurePlace place) {
  CheckInterrupt();
  int error = 0;
  if (!CanRemoveFile(NativePath(name), &error)) FailFileOperation(error, name, place);
}

void CheckDirectoryOpens(const Text& path, FailurePlace place) {
  CheckInterrupt();
  const std::string directory = DirectoryOf(path);
  Platform& platform = CurrentPlatform();
  int error = 0;
  // Asks the platform directly, since OpenFile would refuse a directory.
  const int handle = platform.Open(NativePath(directory), OpenMode::kRead, &error);
  if (handle < 0) FailFileOperation(error, directory, place);
  platform.Close(handle, &error);
}

namespace {

// A rename that replaces nothing made of a link and a removal.
RenameResult LinkThenRemove(const Text& existing, const Text& name, FailurePlace place) {
  Platform& platform = CurrentPlatform();
  int error = 0;
  // The link itself refuses a taken name, so there is no gap between a check and the act in which
  // another run could take it.
  if (!platform.Link(NativePath(existing), NativePath(name), &error)) {
    switch (error) {
      case EEXIST: return RenameResult::kTaken;
      case ENOENT: return RenameResult::kGone;
      case EPERM:
      case EOPNOTSUPP: return RenameResult::kUnsupported;
      default: FailFileOperation(error, existing, place);
    }
  }
  // The removal comes second so that the file has at least one name throughout.
  if (RemoveFile(NativePath(existing), &error)) return RenameResult::kRenamed;
  int ignored = 0;
  // Takes the new name back, so that the file is left under its old one. This removal's error goes
  // into a separate variable because `error` still holds the one to report.
  RemoveFile(NativePath(name), &ignored);
  FailFileOperation(error, existing, place);
}

}  // namespace

RenameResult RenameUnlessTaken(const Text& existing, const Text& name, FailurePlace place) {
  CheckInterrupt();
  int error = 0;
  if (CurrentPlatform().RenameNoReplace(NativePath(existing), NativePath(name), &error)) {
    return RenameResult::kRenamed;
  }
  switch (error) {
    case EEXIST: return RenameResult::kTaken;
    case ENOENT: return RenameResult::kGone;
    case EXDEV: return RenameResult::kOtherFileSystem;
    // The two-step way is tried only where the platform has no such rename. It would not help with
    // EXDEV, since a hard link cannot cross file systems either.
    case EOPNOTSUPP: return LinkThenRemove(existing, name, place);
    default: FailFileOperation(error, existing, place);
  }
}

void MakeDirectoryIfMissing(const Text& path, FailurePlace place) {
  CheckInterrupt();
  // Separators at the end are dropped before the call: on POSIX systems "OUT\" becomes "OUT/" and
  // then "OUT".
  std::string directory = NativePath(path);
  while (!directory.empty() && IsPathSeparator(directory.back())) directory.pop_back();
  Platform& platform = CurrentPlatform();
  int error = 0;
  // Creating first and looking only after a failure leaves no gap in which another process could
  // make the directory.
  if (platform.MakeDirectory(directory, &error)) return;
  // Taken: by the directory, or by a name that is none.
  FileStatus status;
  // When this look fails it overwrites `error`, and its own failure is the one reported.
  if (error == EEXIST && platform.Stat(directory, &status, &error)) {
    if (status.kind == FileKind::kDirectory) return;
    error = ENOTDIR;
  }
  FailFileOperation(error, path, place);
}

bool CopyToNewName(const Text& from, const Text& to, FailurePlace place) {
  CheckInterrupt();
  Platform& platform = CurrentPlatform();
  FileHandle source;
  // Opened before the copy is created, so a source that cannot be read leaves no new file behind.
  source.Open(from, OpenMode::kRead, place);
  TextWriter copy;
  if (!copy.CreateExclusively(to, 1024 * 1024)) return false;
  // Set up only after the creation succeeded; any earlier, it would remove another's file when
  // `to` is taken.
  RemoveOnExit unfinished(to);
  std::string block(std::size_t{1} << 20, '\0');
  // The offset moves by what was read, not by the block size, so a short read skips nothing. With
  // full reads, 1,500,000 bytes come as 1,048,576, then 451,424, then 0, which ends the loop.
  for (std::int64_t offset = 0;;) {
    int error = 0;
    const long got = platform.ReadAt(source.get(), offset, block.data(), block.size(), &error);
    if (got < 0) source.Fail(error, place);
    if (got == 0) break;
    copy.WriteText(std::string_view(block.data(), static_cast<std::size_t>(got)));
    offset += got;
  }
  // Sync, close and keep stay in this order: a failure of either of the first two still removes
  // the copy.
  copy.Sync();
  copy.Close();
  unfinished.Keep();
  return true;
}

namespace {

// The result of a failed link or rename whose error is `error`.
PlaceResult PlacingFailed(int error, const std::string& name, FailurePlace place) {
  if (error == EEXIST) return PlaceResult::kNameTaken;
  // EPERM is how a link fails on a file system without hard links.
  if (error == EPERM || error == EOPNOTSUPP) return PlaceResult::kUnsupported;
  FailFileOperation(error, name, place);
}

}  // namespace

PlaceResult LinkIntoPlace(const Text& existing, const Text& name, FailurePlace place) {
  CheckInterrupt();
  const std::string native_name = NativePath(name);
  int error = 0;
  if (CurrentPlatform().Link(NativePath(existing), native_name, &error)) {
    return PlaceResult::kPlaced;
  }
  return PlacingFailed(error, name, place);
}

PlaceResult RenameIntoPlace(const Text& existing, const Text& name, FailurePlace place) {
  CheckInterrupt();
  const std::string native_name = NativePath(name);
  int error = 0;
  if (CurrentPlatform().RenameNoReplace(NativePath(existing), native_name, &error)) {
    return PlaceResult::kPlaced;
  }
  return PlacingFailed(error, name, place);
}

std::uint32_t ProcessIdentifier() { return CurrentPlatform().ProcessId(); }

std::string DirectoryOf(const Text& path) {
  std::string directory = SplitPath(NativePath(path)).directory;
  // An empty path cannot be opened, so the current directory gets an explicit name.
  return directory.empty() ? "." : directory;
}

void SyncDirectoryOf(const Text& path) {
  const std::string directory = DirectoryOf(path);
  // A file system that cannot sync a directory says EINVAL.
  int error = 0;
  if (!CurrentPlatform().SyncDirectory(NativePath(directory), &error) && error != EINVAL) {
    FailFileOperation(error, directory, FailurePlace::kFlushFile);
  }
}

UnnamedFile::~UnnamedFile() {
  int ignored = 0;
  if (handle_ >= 0) CurrentPlatform().Close(handle_, &ignored);
}

bool UnnamedFile::Create(const Text& directory_path) {
  CheckInterrupt();
  directory_ = DirectoryOf(directory_path);
  int error = 0;
  handle_ = CurrentPlatform().CreateAnonymous(directory_, &error);
  if (handle_ >= 0) return true;
  // The handle is negative here, so the destructor has nothing to close.
  if (error == EOPNOTSUPP) return false;
  FailFileOperation(error, directory_, FailurePlace::kCreateNotice);
}

void UnnamedFile::Write(std::string_view bytes) {
  CheckInterrupt();
  int error = 0;
  const long put = CurrentPlatform().Write(handle_, bytes.data(), bytes.size(), &error);
  if (put < 0) FailFileOperation(error, directory_, FailurePlace::kWriteText);
  // A write that puts 3 of 5 bytes is not resumed; the run stops, and the file, still unnamed,
  // goes with its handle.
  if (static_cast<std::size_t>(put) != bytes.size()) {
    CheckInterrupt();  // a stop signal may have cut the write short
    FailRunOnFile(kFailureDiskWrite, FailurePlace::kWriteText, directory_, error);
  }
}

void UnnamedFile::Sync() {
  int error = 0;
  if (!CurrentPlatform().Sync(handle_, &error) && error != EINVAL) {
    FailFileOperation(error, directory_, FailurePlace::kFlushFile);
  }
}

PlaceResult UnnamedFile::Link(const Text& name) {
  CheckInterrupt();
  const std::string native_name = NativePath(name);
  int error = 0;
  // The handle stays open whatever the result, so after kNameTaken the same bytes can be offered
  // under another name.
  if (CurrentPlatform().LinkAnonymous(handle_, native_name, &error)) return PlaceResult::kPlaced;
  return PlacingFailed(error, name, FailurePlace::kCreateNotice);
}

// No interrupt is taken here: once named, the file is a whole notice.
void UnnamedFile::Close() {
  const int handle = handle_;
  // Cleared before the close, so that the destructor does not close the handle a second time when
  // a failure stops the run.
  handle_ = -1;
  int error = 0;
  if (!CurrentPlatform().Close(handle, &error)) {
    FailFileOperation(error, directory_, FailurePlace::kCloseFile);
  }
}

DirectoryLock::~DirectoryLock() {
  int ignored = 0;
  if (handle_ >= 0) CurrentPlatform().Close(handle_, &ignored);
}

DirectoryLock::Result DirectoryLock::Take(const Text& path) {
  int error = 0;
  handle_ = CurrentPlatform().LockDirectory(DirectoryOf(path), &error);
  if (handle_ >= 0) return Result::kLocked;
  return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kNotLocked;
}

FileSystemFlush::~FileSystemFlush() {
  int ignored = 0;
  if (handle_ >= 0) CurrentPlatform().Close(handle_, &ignored);
}

bool FileSystemFlush::Start(const Text& path) {
  Platform& platform = CurrentPlatform();
  directory_ = DirectoryOf(path);
  FileStatus status;
  int error = 0;
  const int handle = platform.Open(directory_, OpenMode::kRead, &error);
  if (handle < 0) return false;
  // The tests run from left to right and end at the first that fails, so the trial flush is made
  // only on a directory.
  if (platform.StatHandle(handle, &status, &error) && status.kind == FileKind::kDirectory &&
      platform.SyncFileSystem(handle, &error)) {
    // The object takes the handle over only here; on the other path it is closed below and
    // started() stays false.
    handle_ = handle;
    device_ = status.device;
    return true;
  }
  platform.Close(handle, &error);
  return false;
}

bool FileSystemFlush::Covers(const FileStatus& status) const {
  // started() is asked first because device_ is 0 until Start succeeds, and that 0 must not match
  // a file.
  return started() && status.device == device_;
}

void FileSystemFlush::Flush() {
  CheckInterrupt();
  int error = 0;
  if (!CurrentPlatform().SyncFileSystem(handle_, &error)) {
    FailFileOperation(error, directory_, FailurePlace::kFlushFile);
  }
}

}  // namespace mailsift
