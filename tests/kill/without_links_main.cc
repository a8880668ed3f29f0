// mailsift on the real file system as a file system without anonymous
// files and without links would have it: each notice is then written under
// a temporary name of the run's own and renamed into place. The kill test
// runs it to show that placement too. It is a test program only: the
// refusals come from a platform wrapper, never from anything the product
// reads.
#include <cerrno>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/platform_posix.h"
#include "support/testing/platform_wrapper.h"

namespace mailsift {
namespace {

class WithoutLinks final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  int CreateAnonymous(const std::string& /*directory*/, int* error) override {
    *error = EOPNOTSUPP;
    return -1;
  }
  bool LinkAnonymous(int /*handle*/, const std::string& /*name*/, int* error) override {
    *error = EPERM;
    return false;
  }
  bool Link(const std::string& /*existing*/, const std::string& /*name*/, int* error) override {
    *error = EPERM;
    return false;
  }
};

}  // namespace
}  // namespace mailsift

// The start of src/run/main.cc, on the wrapped platform.
int main(int argc, char** argv) {
  mailsift::CatchInterrupts();
  const auto real = mailsift::NewPosixPlatform();
  mailsift::WithoutLinks platform(*real);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return mailsift::RunMailsift(arguments, platform);
}
