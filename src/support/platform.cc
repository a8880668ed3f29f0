#include "support/platform.h"

#include <cerrno>
#include <cstdlib>

namespace mailsift {
namespace {

Platform* current_platform = nullptr;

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
