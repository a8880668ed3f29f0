#include "support/stop.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "support/failure_numbers.h"

namespace mailsift {
namespace {

// What the operation of `place` could not do, as the diagnostic line says
// it; empty for a failure that is no file operation.
std::string_view OperationAt(FailurePlace place) {
  switch (place) {
    case FailurePlace::kOpenForReading: return "cannot open";
    case FailurePlace::kCreateForWriting: return "cannot create";
    case FailurePlace::kOpenForAppending: return "cannot append to";
    case FailurePlace::kReadLine: return "cannot read";
    case FailurePlace::kWriteText: return "cannot write to";
    case FailurePlace::kCloseFile: return "cannot close";
    case FailurePlace::kDeleteFile: return "cannot delete";
    case FailurePlace::kFlushFile: return "cannot flush";
    case FailurePlace::kCreateNotice: return "cannot create notice";
    case FailurePlace::kListDirectory: return "cannot list";
    case FailurePlace::kHoldSpoolFile: return "cannot hold a spool file in";
    case FailurePlace::kNone:
    case FailurePlace::kMemory:
    case FailurePlace::kListIndex: break;
  }
  return {};
}

// The words for a failure the system gave no error for.
std::string_view FailureWords(int number) {
  switch (number) {
    case kFailureFileNotFound: return "file not found";
    case kFailurePathNotFound: return "path not found";
    case kFailureTooManyOpenFiles: return "too many open files";
    case kFailureAccessDenied: return "access denied";
    case kFailureDiskWrite: return "fewer bytes written than asked (disk full)";
    case kFailureFileNotOpen: return "file not open";
    case kFailureNotOpenForInput: return "file not open for input";
    case kFailureNotOpenForOutput: return "file not open for output";
    case kFailureWriteProtected: return "write-protected";
    case kFailureDriveNotReady: return "drive not ready";
    case kFailureOutOfMemory: return "out of memory";
    case kFailureListIndex: return "list position out of range";
    default: return "device failure";
  }
}

}  // namespace

void StopRun(int exit_code) { throw RunStop{exit_code, false, FailurePlace::kNone}; }

void FailRun(int number, FailurePlace place) { throw RunStop{number, true, place}; }

void FailRunOnFile(int number, FailurePlace place, std::string file, int system_error) {
  throw RunStop{number, true, place, std::move(file), system_error};
}

void FailRunSaying(int number, FailurePlace place, std::string diagnostic) {
  throw RunStop{number, true, place, std::nullopt, 0, std::move(diagnostic)};
}

std::string FailureMessage(int number, FailurePlace place) {
  const auto code = static_cast<std::uint32_t>(place);
  char message[64];
  // The place is split into its upper and lower 16 bits: number 5 at kOpenForReading (0x000100A4)
  // gives "Runtime error 005 at 0001:00A4." Even the longest int fits in the 64 bytes.
  std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n", number,
                static_cast<unsigned>(code >> 16), static_cast<unsigned>(code & 0xFFFF));
  return message;
}

std::string FailureDiagnostic(const RunStop& stop) {
  std::string line = "mailsift: ";
  if (stop.diagnostic) return line + *stop.diagnostic;
  const std::string_view operation = OperationAt(stop.place);
  if (!operation.empty()) {
    line += operation;
    if (stop.file && stop.file->empty()) {
      line += stop.place == FailurePlace::kReadLine ? " standard input" : " standard output";
    } else if (stop.file) {
      line += " \"" + *stop.file + "\"";
    }
    line += ": ";
  }
  if (stop.system_error != 0) {
    // strerror's words come from LC_MESSAGES, which the program never sets,
    // so they are the same for every operator.
    line += std::strerror(stop.system_error);
  } else {
    line += FailureWords(stop.exit_code);
  }
  return line;
}

}  // namespace mailsift
