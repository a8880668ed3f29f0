#include "support/platform.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace mailsift {
namespace {

Platform* current_platform = nullptr;

class StandardThread final : public PlatformThread {
 public:
  explicit StandardThread(std::function<void()> body) : thread_(std::move(body)) {}
  void Join() override { thread_.join(); }

 private:
  std::thread thread_;
};

int Unsupported(int code, int* error) {
  *error = code;
  return -1;
}

}  // namespace

// What a platform without these facilities answers.
int Platform::CreateAnonymous(const std::string& /*directory*/, int* error) {
  return Unsupported(EOPNOTSUPP, error);
}

bool Platform::LinkAnonymous(int /*handle*/, const std::string& /*name*/, int* error) {
  return Unsupported(EOPNOTSUPP, error) == 0;
}

bool Platform::RenameNoReplace(const std::string& /*existing*/, const std::string& /*name*/,
                               int* error) {
  return Unsupported(EOPNOTSUPP, error) == 0;
}

bool Platform::SyncFileSystem(int /*handle*/, int* error) {
  return Unsupported(ENOSYS, error) == 0;
}

bool Platform::CheckRemovable(const std::string& /*path*/, int* /*error*/) { return true; }

bool Platform::MakeDirectory(const std::string& /*path*/, int* error) {
  return Unsupported(ENOSYS, error) == 0;
}

int Platform::LockDirectory(const std::string& /*path*/, int* error) {
  return Unsupported(ENOLCK, error);
}

std::uint32_t Platform::ProcessId() { return 0; }

std::unique_ptr<PlatformThread> Platform::StartThread(std::function<void()> body, int* error) {
  try {
    return std::make_unique<StandardThread>(std::move(body));
  } catch (const std::system_error& failure) {
    *error = failure.code().value() != 0 ? failure.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
  }
  return nullptr;
}

std::size_t Platform::FreeFileHandles() { return std::numeric_limits<std::size_t>::max(); }

unsigned Platform::UsableProcessors() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

bool Platform::HeldFilesLeaveTheirNames() { return true; }

Platform& CurrentPlatform() {
  // Every run installs its platform first; reaching here without one is a
  // programming error, not a run-time condition.
  if (current_platform == nullptr) std::abort();
  return *current_platform;
}

ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(current_platform) {
  current_platform = &platform;
}

ScopedPlatform::~ScopedPlatform() { current_platform = previous_; }

}  // namespace mailsift
