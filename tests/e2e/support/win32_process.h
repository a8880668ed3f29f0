// The real Windows program started the Windows way, with the standard handles
// a test gives it (Windows systems only).
#ifndef MAILSIFT_TESTS_E2E_SUPPORT_WIN32_PROCESS_H_
#define MAILSIFT_TESTS_E2E_SUPPORT_WIN32_PROCESS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace mailsift::testing {

// The standard handles of a started program; each is inherited as it is,
// and a null one leaves that stream missing.
struct StandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// The binary started in `directory` with `arguments` (code page 437), on
// the caller's console if it has one. Killed when it goes while it runs.
class Win32Process {
 public:
  Win32Process(const std::string& directory, const std::vector<std::string>& arguments,
               const StandardHandles& handles);
  ~Win32Process();
  Win32Process(const Win32Process&) = delete;
  Win32Process& operator=(const Win32Process&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  // Waits for the end, at most `limit_ms` (then it is killed and the test
  // fails); the exit code.
  int Wait(DWORD limit_ms = 60'000);
  // Ends it at once, as a crash or the task manager would.
  void Kill();

 private:
  HANDLE process_ = nullptr;
};

// The console text as the POSIX build writes it: the Windows console ends
// its lines in CR LF, and every LF must have its CR (a test fails if not).
std::string WithPosixLineEnds(const std::string& console);

// Gives the process a console of its own (wine's first one cannot be
// used without a display), which the programs it starts share; false when
// none can be had.
bool HaveOwnConsole();

}  // namespace mailsift::testing

#endif  // MAILSIFT_TESTS_E2E_SUPPORT_WIN32_PROCESS_H_
