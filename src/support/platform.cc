#include "support/platform.h"

#include <cstdlib>

namespace mailsift {
namespace {

Platform* current_platform = nullptr;

}  // namespace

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
