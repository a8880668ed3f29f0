// Exit codes of the program's own stops (run-time failures use their number).
#ifndef MAILSIFT_SUPPORT_EXIT_CODES_H_
#define MAILSIFT_SUPPORT_EXIT_CODES_H_

namespace mailsift {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitMissingFile = 2;
inline constexpr int kExitUnknownPostmaster = 3;
// Another run holds the spool directory: a temporary failure (EX_TEMPFAIL),
// the next scheduled run does the work.
inline constexpr int kExitSpoolDirectoryBusy = 75;
inline constexpr int kExitInterrupted = 255;  // Ctrl-C
// Ended by a signal: 128 and the signal's number, as a shell reports a
// process the signal killed (SIGHUP 1, SIGTERM 15).
inline constexpr int kExitHungUp = 129;
inline constexpr int kExitTerminated = 143;

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_EXIT_CODES_H_
