// The activity log: one four-line record for every notice written, kept
// across runs in the file that SPLITM.CFG names ("*" for none).
#ifndef MAILSIFT_NOTICE_ACTIVITY_LOG_H_
#define MAILSIFT_NOTICE_ACTIVITY_LOG_H_

#include "run/run_state.h"
#include "support/platform.h"

namespace mailsift {

inline constexpr std::string_view kNoLogName = "*";

// Opens the log for appending when it exists, else creates it; nothing when
// LogName is "*". The empty name is standard output.
void OpenActivityLog(RunState& run);

// Writes one line to the log, when there is one.
void LogLine(RunState& run, std::string_view text);

// Puts the lines written since the last record into the log file.
void EndLogRecord(RunState& run);

// "Sat, 1 Jan 00 0:05:09" for `now`.
Text LogTimestamp(const LocalTime& now);

// The timestamp of the platform's clock now.
Text LogTimestamp();

void CloseActivityLog(RunState& run);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_ACTIVITY_LOG_H_
