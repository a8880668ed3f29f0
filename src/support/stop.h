// Ending the run from anywhere: a stop unwinds to the top of the run, which
// finishes the console, writes the failure message if there is one and
// returns the exit code.
#ifndef MAILSIFT_SUPPORT_STOP_H_
#define MAILSIFT_SUPPORT_STOP_H_

#include <cstdint>
#include <optional>
#include <string>

namespace mailsift {

// Identifies the kind of operation that failed; shown in the failure message
// as two groups of four hexadecimal digits.
enum class FailurePlace : std::uint32_t {
  kNone = 0,
  kOpenForReading = 0x0001'00A4,
  kCreateForWriting = 0x0001'00B8,
  kOpenForAppending = 0x0001'00CC,
  kReadLine = 0x0001'0132,
  kWriteText = 0x0001'0164,
  kCloseFile = 0x0001'01A0,
  kDeleteFile = 0x0001'01C8,
  kFlushFile = 0x0001'01DC,
  kCreateNotice = 0x0001'01F0,
  kListDirectory = 0x0001'0204,
  kHoldSpoolFile = 0x0001'0218,
  kMemory = 0x0002'0046,
  kListIndex = 0x0003'0012,
};

// Thrown by every stop. Deliberately not a std::exception, so that nothing
// but the top of the run catches it.
struct RunStop {
  int exit_code;
  bool is_failure;  // a run-time failure: the message goes to standard output
  FailurePlace place;
  // What a failed operation worked on, for the operator: the file's name as
  // the program spells it, "" for a standard stream; none when the failure
  // concerns no file.
  std::optional<std::string> file = std::nullopt;
  int system_error = 0;  // the errno value the system gave, 0 when none
  // The line that tells the operator what failed, when the failure words it
  // itself; else FailureDiagnostic makes it.
  std::optional<std::string> diagnostic = std::nullopt;
  // A stop signal's stop: what it shows on the console (ShowStopSignal) is
  // written once the run has unwound, after what the unwinding writes.
  bool signal = false;
};

// Ends the run with `exit_code` and no message of its own.
[[noreturn]] void StopRun(int exit_code);

// Ends the run with the run-time failure `number` at `place`.
[[noreturn]] void FailRun(int number, FailurePlace place);

// Ends the run with the failure `number` of an operation at `place` on
// `file` (as the program spells it; "" for a standard stream), for which
// the system gave `system_error` (0 when it gave none).
[[noreturn]] void FailRunOnFile(int number, FailurePlace place, std::string file, int system_error);

// Ends the run with the failure `number` at `place`, named to the operator
// by `diagnostic` (without "mailsift: " in front).
[[noreturn]] void FailRunSaying(int number, FailurePlace place, std::string diagnostic);

// "Runtime error NNN at XXXX:XXXX." with its CR LF.
std::string FailureMessage(int number, FailurePlace place);

// The line that tells the operator what failed, without a line end: the
// operation, the file and the system's words for the error, as in
// `mailsift: cannot append to "MAILSIFT.LOG": Permission denied`.
std::string FailureDiagnostic(const RunStop& stop);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_STOP_H_
