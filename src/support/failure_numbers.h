// Run-time failure numbers: each one is the exit code of its stop.
#ifndef MAILSIFT_SUPPORT_FAILURE_NUMBERS_H_
#define MAILSIFT_SUPPORT_FAILURE_NUMBERS_H_

namespace mailsift {

// Names the run-time failure numbers, among them those FailureNumberFor picks for an errno. They
// overlap the program's own exit codes: 2 is also kExitMissingFile and 3 is also
// kExitUnknownPostmaster, so the exit code alone does not tell such stops apart.
inline constexpr int kFailureFileNotFound = 2;
inline constexpr int kFailurePathNotFound = 3;
inline constexpr int kFailureTooManyOpenFiles = 4;
inline constexpr int kFailureAccessDenied = 5;
inline constexpr int kFailureDiskWrite = 101;
inline constexpr int kFailureFileNotOpen = 103;
inline constexpr int kFailureNotOpenForInput = 104;
inline constexpr int kFailureNotOpenForOutput = 105;
inline constexpr int kFailureWriteProtected = 150;
inline constexpr int kFailureDriveNotReady = 152;
inline constexpr int kFailureGeneral = 162;
inline constexpr int kFailureOutOfMemory = 203;
inline constexpr int kFailureListIndex = 213;

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FAILURE_NUMBERS_H_
