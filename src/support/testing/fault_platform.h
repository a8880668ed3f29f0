// Failures injected into any platform, the in-memory one or the real one:
// a wrapper that counts the file operations passing through it, can make a
// chosen one fail with a chosen errno (or store half of a write), and lets a
// test act just before each operation. Its state is kept under a lock, so
// that reading threads may read through it while the run's own thread works;
// the operations of several threads are then counted in the order they come.
#ifndef MAILSIFT_SUPPORT_TESTING_FAULT_PLATFORM_H_
#define MAILSIFT_SUPPORT_TESTING_FAULT_PLATFORM_H_

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/testing/platform_wrapper.h"

namespace mailsift {

class FaultPlatform final : public PlatformWrapper {
 public:
  // The kinds of operation that are counted and can be made to fail. Reads
  // and writes of the standard streams, looks (Stat, StatHandle) and
  // SeekToEnd are neither; the check whether a name may be removed
  // (CheckRemovable) is counted, since a run acts on its answer.
  // An anonymous file counts as an open of its directory, and its link as
  // a link to the new name; a rename is counted under the new name, a sync
  // of a file system under the path its handle was opened with.
  enum class Op {
    kOpen,
    kRead,
    kWrite,
    kClose,
    kRemove,
    kSync,
    kTruncate,
    kListDirectory,
    kLink,
    kRename,
    kLock,
    kCheckRemovable,
  };

  // `target` must outlive this.
  explicit FaultPlatform(Platform& target) : PlatformWrapper(target) {}

  // Fails the `occurrence`-th (from 0) later operation of kind `op` whose
  // path holds `path_part` (every path when empty) with `error`. A failing
  // write with error 0 stores half the bytes and reports that. Close and
  // a failed write of half the bytes take effect before they fail.
  void FailAt(Op op, int error, int occurrence = 0, std::string path_part = {});
  // Fails the n-th operation of any kind (counted from 0 over all kinds).
  void FailOperation(int n, int error);
  // Operations made so far, of every kind.
  int operation_count() const {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    return operation_count_;
  }
  // Called before every operation, with its kind and path (for operations
  // on a handle, the path it was opened with; for Link, the new name), "/"
  // between its names on every system.
  std::function<void(Op, const std::string&)> before_operation;

  int Open(const std::string& path, OpenMode mode, int* error) override;
  long Read(int handle, char* data, std::size_t size, int* error) override;
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override;
  long Write(int handle, const char* data, std::size_t size, int* error) override;
  bool Truncate(int handle, std::int64_t length, int* error) override;
  bool Sync(int handle, int* error) override;
  bool Close(int handle, int* error) override;
  bool Remove(const std::string& path, int* error) override;
  bool Link(const std::string& existing, const std::string& name, int* error) override;
  bool SyncDirectory(const std::string& path, int* error) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names, int* error) override;
  int CreateAnonymous(const std::string& directory, int* error) override;
  bool LinkAnonymous(int handle, const std::string& name, int* error) override;
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override;
  bool SyncFileSystem(int handle, int* error) override;
  int LockDirectory(const std::string& path, int* error) override;
  bool CheckRemovable(const std::string& path, int* error) override;

 private:
  struct Fault {
    Op op;
    int error;
    int occurrence;
    std::string path_part;
  };

  // Counts the operation and tells whether it is to fail, and with what.
  bool Injected(Op op, const std::string& path, int* error);
  // The path `handle` was opened with; none for a standard stream or a
  // handle not opened here.
  std::optional<std::string> PathOf(int handle) const;
  void Remember(int handle, const std::string& path);

  mutable std::recursive_mutex mutex_;
  std::map<int, std::string> paths_;  // the open handles
  std::vector<Fault> faults_;
  int fail_operation_ = -1;
  int fail_operation_error_ = 0;
  int operation_count_ = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_FAULT_PLATFORM_H_
