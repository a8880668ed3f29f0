// A platform that hands every call on to another one: the base of test
// platforms that change a few operations of any platform, the real one too.
#ifndef MAILSIFT_SUPPORT_TESTING_PLATFORM_WRAPPER_H_
#define MAILSIFT_SUPPORT_TESTING_PLATFORM_WRAPPER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/platform.h"

namespace mailsift {

// Every override passes its arguments to the target and hands back its result unchanged, so a
// derived class overrides just the calls it changes. Handles are the target's own numbers and mean
// the same on both sides. Wrappers can be stacked, since a target may itself be a wrapper: a
// FaultPlatform around a ScratchPlatform looks for faults on the program's path, and the path is
// rooted only after that.
class PlatformWrapper : public Platform {
 public:
  // `target` must outlive this.
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  // A derived class calls the wrapped platform through this. Calling its own method instead would
  // run the override again, which in ScratchPlatform would root a path twice and in FaultPlatform
  // count an operation twice.
  Platform& target() { return target_; }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    return target_.Open(path, mode, error);
  }
  long Read(int handle, char* data, std::size_t size, int* error) override {
    return target_.Read(handle, data, size, error);
  }
  // ScratchPlatform leaves this, Truncate and Close as they are: they carry only a handle, and its
  // path was already rooted when the target opened it.
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    return target_.ReadAt(handle, offset, data, size, error);
  }
  long Write(int handle, const char* data, std::size_t size, int* error) override {
    return target_.Write(handle, data, size, error);
  }
  bool Truncate(int handle, std::int64_t length, int* error) override {
    return target_.Truncate(handle, length, error);
  }
  bool Sync(int handle, int* error) override { return target_.Sync(handle, error); }
  bool Close(int handle, int* error) override { return target_.Close(handle, error); }
  bool StatHandle(int handle, FileStatus* status, int* error) override {
    return target_.StatHandle(handle, status, error);
  }
  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    return target_.Stat(path, status, error);
  }
  bool Remove(const std::string& path, int* error) override { return target_.Remove(path, error); }
  bool Link(const std::string& existing, const std::string& name, int* error) override {
    return target_.Link(existing, name, error);
  }
  bool SyncDirectory(const std::string& path, int* error) override {
    return target_.SyncDirectory(path, error);
  }
  bool ListDirectory(const std::string& path, std::vector<std::string>* names,
                     int* error) override {
    return target_.ListDirectory(path, names, error);
  }
  int CreateAnonymous(const std::string& directory, int* error) override {
    return target_.CreateAnonymous(directory, error);
  }
  bool LinkAnonymous(int handle, const std::string& name, int* error) override {
    return target_.LinkAnonymous(handle, name, error);
  }
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override {
    return target_.RenameNoReplace(existing, name, error);
  }
  bool SyncFileSystem(int handle, int* error) override {
    return target_.SyncFileSystem(handle, error);
  }
  int LockDirectory(const std::string& path, int* error) override {
    return target_.LockDirectory(path, error);
  }
  bool CheckRemovable(const std::string& path, int* error) override {
    return target_.CheckRemovable(path, error);
  }
  bool MakeDirectory(const std::string& path, int* error) override {
    return target_.MakeDirectory(path, error);
  }
  std::uint32_t ProcessId() override { return target_.ProcessId(); }
  void WriteConsole(std::string_view bytes) override { target_.WriteConsole(bytes); }
  ConsoleInfo DescribeConsole() override { return target_.DescribeConsole(); }
  LocalTime Now() override { return target_.Now(); }
  StopSignal TakeStopSignal() override { return target_.TakeStopSignal(); }
  // The body is taken by value and moved on, which spares a second copy of what it captured. The
  // thread object belongs to the caller. File calls in the body go through the wrapper only if the
  // body makes them on the wrapper.
  std::unique_ptr<PlatformThread> StartThread(std::function<void()> body, int* error) override {
    return target_.StartThread(std::move(body), error);
  }
  std::size_t FreeFileHandles() override { return target_.FreeFileHandles(); }
  unsigned UsableProcessors() override { return target_.UsableProcessors(); }
  bool HeldFilesLeaveTheirNames() override { return target_.HeldFilesLeaveTheirNames(); }

 private:
  // Held by reference and not owned: the target is fixed at construction and stays alive when the
  // wrapper is destroyed.
  Platform& target_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_PLATFORM_WRAPPER_H_
