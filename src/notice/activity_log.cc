#include "notice/activity_log.h"

#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

// Large enough for any four-line record, so that each record reaches the
// file in one write.
constexpr std::size_t kLogBufferSize = 4096;

constexpr std::string_view kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool HasLog(const RunState& run) { return run.Config.LogName != kNoLogName; }

bool NameExists(const Text& name) {
  FileStatus status;
  int error = 0;
  return CurrentPlatform().Stat(NativePath(name), &status, &error);
}

}  // namespace

// A log that is there but could not be opened for reading (no read
// permission, no file handle left) is still appended to, so that the failure
// shows and the old records stay: creating it would empty it.
void OpenActivityLog(RunState& run) {
  if (!HasLog(run)) return;
  const Text& name = run.Config.LogName;
  if (FileExists(name) || NameExists(name)) {
    run.ActivityLog.OpenForAppending(name, kLogBufferSize);
  } else {
    run.ActivityLog.CreateForWriting(name, kLogBufferSize);
  }
  run.ActivityLog.KeepWritesWhole();
}

void LogLine(RunState& run, std::string_view text) {
  if (HasLog(run)) run.ActivityLog.WriteLine(text.substr(0, kMaxTextLength));
}

void EndLogRecord(RunState& run) {
  if (HasLog(run)) run.ActivityLog.FlushFile();
}

Text LogTimestamp(const LocalTime& now) {
  Text stamp;
  stamp.append(kDayNames[static_cast<std::size_t>(now.weekday) % 7]);
  stamp.append(", ");
  stamp.append(IntToStr(now.day));
  stamp.append(" ");
  stamp.append(kMonthNames[static_cast<std::size_t>(now.month + 11) % 12]);
  stamp.append(" ");
  stamp.append(ZeroPad(now.year % 100, 2));
  stamp.append(" ");
  stamp.append(IntToStr(now.hour));
  stamp.append(":");
  stamp.append(ZeroPad(now.minute, 2));
  stamp.append(":");
  stamp.append(ZeroPad(now.second, 2));
  return stamp;
}

Text LogTimestamp() { return LogTimestamp(CurrentPlatform().Now()); }

void CloseActivityLog(RunState& run) {
  if (HasLog(run)) run.ActivityLog.CloseFile();
}

}  // namespace mailsift
