/*
 * Each counted operation runs through Injected, which calls the test's callback, gives the
 * operation its number and looks for a fault due; without one the call goes on to the target.
 * Operations on a handle first need its path, which Remember stores when a handle is opened and
 * PathOf looks up. A handle with no stored path passes straight through, neither counted nor
 * failed. Close differs in order, since the target closes before a fault is looked for. The
 * numbers, armed faults and paths are shared by all threads under one lock.
 */
#include "support/testing/fault_platform.h"

#include <algorithm>
#include <mutex>

namespace mailsift {
namespace {

// The path as the tests spell it, with "/" between names: Windows is
// handed "\\" where a setting has it, and takes the two alike.
std::string TestSpelling(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  return path;
}

}  // namespace

// Faults are kept in the order they are added, and several may wait at once. Each fires once and
// is then gone.
void FaultPlatform::FailAt(Op op, int error, int occurrence, std::string path_part) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  faults_.push_back(Fault{op, error, occurrence, std::move(path_part)});
}

// There is one such slot, so a second call replaces the first. The number counts from the making
// of this object, not from this call: after 5 operations the next one is number 5, and an n below
// that never comes up.
void FaultPlatform::FailOperation(int n, int error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  fail_operation_ = n;
  fail_operation_error_ = error;
}

bool FaultPlatform::Injected(Op op, const std::string& native_path, int* error) {
  // The lock stays held during the callback. It is recursive so that the callback may call FailAt,
  // operation_count or a file operation of this object from the same thread.
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string path = TestSpelling(native_path);
  // The callback comes before the count and the search, so a fault it arms can already strike this
  // operation, and the faults_ vector may grow without upsetting the loop below.
  if (before_operation) before_operation(op, path);
  const int number = operation_count_++;
  // This is tested before the armed faults, which therefore neither fire on nor count the
  // operation that fails here.
  if (number == fail_operation_) {
    *error = fail_operation_error_;
    return true;
  }
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op) continue;
    if (!it->path_part.empty() && path.find(it->path_part) == std::string::npos) continue;
    // With occurrence 2 the first match lowers it to 1, the second to 0, and the third finds 0 and
    // fails. Only operations that match both kind and path use it up.
    if (it->occurrence-- > 0) continue;
    *error = it->error;
    // Erasing makes the iterator invalid, so the error is taken first and the loop is left at
    // once.
    faults_.erase(it);
    return true;
  }
  return false;
}

// The path is returned as a copy, so it stays usable after the lock is released, even if another
// thread closes the handle.
std::optional<std::string> FaultPlatform::PathOf(int handle) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = paths_.find(handle);
  if (found == paths_.end()) return std::nullopt;
  return found->second;
}

void FaultPlatform::Remember(int handle, const std::string& path) {
  // A negative handle is a failed open and has no path to keep.
  if (handle < 0) return;
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  paths_[handle] = path;
}

int FaultPlatform::Open(const std::string& path, OpenMode mode, int* error) {
  if (Injected(Op::kOpen, path, error)) return -1;
  const int handle = target().Open(path, mode, error);
  Remember(handle, path);
  return handle;
}

long FaultPlatform::Read(int handle, char* data, std::size_t size, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (path && Injected(Op::kRead, *path, error)) return -1;
  return target().Read(handle, data, size, error);
}

long FaultPlatform::ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
                           int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (path && Injected(Op::kRead, *path, error)) return -1;
  return target().ReadAt(handle, offset, data, size, error);
}

long FaultPlatform::Write(int handle, const char* data, std::size_t size, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  // Injected writes to a local here, because an error of 0 means half a write and must not touch
  // the caller's error.
  int injected = 0;
  if (path && Injected(Op::kWrite, *path, &injected)) {
    if (injected != 0) {
      *error = injected;
      return -1;
    }
    // Of 7 bytes the first 3 go to the target, and of 1 byte none; the caller sees the target's
    // own result.
    size /= 2;  // a disk that filled up part way
  }
  return target().Write(handle, data, size, error);
}

bool FaultPlatform::Truncate(int handle, std::int64_t length, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (path && Injected(Op::kTruncate, *path, error)) return false;
  return target().Truncate(handle, length, error);
}

bool FaultPlatform::Sync(int handle, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (path && Injected(Op::kSync, *path, error)) return false;
  return target().Sync(handle, error);
}

bool FaultPlatform::Close(int handle, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (!path) return target().Close(handle, error);
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The entry goes before the target closes the handle. Erased afterwards, it could take away
    // the path of a file that another thread had just opened under the same number.
    paths_.erase(handle);
  }
  const bool closed = target().Close(handle, error);
  if (Injected(Op::kClose, *path, error)) return false;
  return closed;
}

bool FaultPlatform::Remove(const std::string& path, int* error) {
  if (Injected(Op::kRemove, path, error)) return false;
  return target().Remove(path, error);
}

bool FaultPlatform::Link(const std::string& existing, const std::string& name, int* error) {
  if (Injected(Op::kLink, name, error)) return false;
  return target().Link(existing, name, error);
}

bool FaultPlatform::SyncDirectory(const std::string& path, int* error) {
  if (Injected(Op::kSync, path, error)) return false;
  return target().SyncDirectory(path, error);
}

bool FaultPlatform::ListDirectory(const std::string& path, std::vector<std::string>* names,
                                  int* error) {
  if (Injected(Op::kListDirectory, path, error)) return false;
  return target().ListDirectory(path, names, error);
}

int FaultPlatform::CreateAnonymous(const std::string& directory, int* error) {
  if (Injected(Op::kOpen, directory, error)) return -1;
  const int handle = target().CreateAnonymous(directory, error);
  // The handle is known by its directory from here on, also after LinkAnonymous has given the file
  // a name, so a fault on its writes must match the directory.
  Remember(handle, directory);
  return handle;
}

bool FaultPlatform::LinkAnonymous(int handle, const std::string& name, int* error) {
  if (Injected(Op::kLink, name, error)) return false;
  return target().LinkAnonymous(handle, name, error);
}

bool FaultPlatform::RenameNoReplace(const std::string& existing, const std::string& name,
                                    int* error) {
  if (Injected(Op::kRename, name, error)) return false;
  return target().RenameNoReplace(existing, name, error);
}

bool FaultPlatform::SyncFileSystem(int handle, int* error) {
  const std::optional<std::string> path = PathOf(handle);
  if (path && Injected(Op::kSync, *path, error)) return false;
  return target().SyncFileSystem(handle, error);
}

int FaultPlatform::LockDirectory(const std::string& path, int* error) {
  if (Injected(Op::kLock, path, error)) return -1;
  const int handle = target().LockDirectory(path, error);
  Remember(handle, path);
  return handle;
}

bool FaultPlatform::CheckRemovable(const std::string& path, int* error) {
  if (Injected(Op::kCheckRemovable, path, error)) return false;
  return target().CheckRemovable(path, error);
}

}  // namespace mailsift
