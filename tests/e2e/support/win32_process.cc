/*
 * Starts the binary as a child process on the given standard handles, waits for it with a time
 * limit and turns its console text into POSIX form. The constructor joins the quoted words into
 * one command line and keeps the process handle, which the destructor closes. With a null handle,
 * Wait returns -1 and Kill does nothing.
 */
#include "e2e/support/win32_process.h"

#include <gtest/gtest.h>

#include "e2e/support/site.h"
#include "support/platform_win32.h"

namespace mailsift::testing {
namespace {

// One word of a command line, quoted so that the C runtime's splitting
// gives it back unchanged.
std::wstring QuotedWord(const std::wstring& word) {
  // An empty word must be quoted too, or it would vanish from the command line.
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote, while a\b keeps its single one.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

Win32Process::Win32Process(const std::string& directory, const std::vector<std::string>& arguments,
                           const StandardHandles& handles) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.error;
  const std::wstring binary = WideFromCp437(BinaryPath());
  std::wstring command = QuotedWord(binary);
  for (const std::string& argument : arguments) {
    command += L" " + QuotedWord(WideFromCp437(argument));
  }
  const std::wstring folder = WideFromCp437(directory);
  PROCESS_INFORMATION process{};
  // wine has been seen to fail the first start after a fresh prefix.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Handle inheritance must be on for the child to use the standard handles; CreateProcessW may
    // write to the command buffer, hence data().
    if (CreateProcessW(binary.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process) != 0) {
      CloseHandle(process.hThread);
      process_ = process.hProcess;
      return;
    }
    Sleep(500);
  }
  ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
}

Win32Process::~Win32Process() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) Kill();
  CloseHandle(process_);
}

int Win32Process::Wait(DWORD limit_ms) {
  if (process_ == nullptr) return -1;
  if (WaitForSingleObject(process_, limit_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the run did not end";
    Kill();
  }
  // After Kill this reads 137, the code given to TerminateProcess.
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

void Win32Process::Kill() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 137);
  WaitForSingleObject(process_, INFINITE);
}

std::string WithPosixLineEnds(const std::string& console) {
  std::string text;
  for (std::size_t i = 0; i < console.size(); ++i) {
    // Only a CR right before LF is dropped; a lone CR stays.
    if (console[i] == '\r' && i + 1 < console.size() && console[i + 1] == '\n') continue;
    if (console[i] == '\n' && (i == 0 || console[i - 1] != '\r')) {
      ADD_FAILURE() << "a console line end without its CR at " << i << ":\n" << console;
    }
    text.push_back(console[i]);
  }
  return text;
}

bool HaveOwnConsole() {
  // Worked out once per process. AllocConsole fails while a console is attached, so that one is
  // let go before the second try.
  static const bool had = [] {
    if (AllocConsole() != 0) return true;
    FreeConsole();
    return AllocConsole() != 0;
  }();
  return had;
}

}  // namespace mailsift::testing
