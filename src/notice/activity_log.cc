#include "notice/activity_log.h"

#include "support/clock.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kNoLogName = "*";

// Large enough for any four-line record, so that each record reaches the
// file in one write.
constexpr std::size_t kLogBufferSize = 4096;

constexpr std::string_view kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// A log that is there but could not be opened for reading (no read
// permission, no file handle left) is still appended to, so that the failure
// shows and the old records stay: creating it would empty it.
void ActivityLog::Open(const Text& log_name) {
  kept_ = log_name != kNoLogName;
  if (!kept_) return;
  if (FileExists(log_name) || NameStatus(log_name)) {
    file_.OpenForAppending(log_name, kLogBufferSize);
  } else {
    file_.Create(log_name, kLogBufferSize);
  }
  file_.KeepWritesWhole();
}

void ActivityLog::WriteRecord(const Text& username, const Text& return_address) {
  if (!kept_) return;
  file_.WriteLine(LogTimestamp());
  file_.WriteLine(
      JoinText(" MAILSIFT: incoming mail to ", BlankControls(username), " was returned"));
  file_.WriteLine(JoinText(" (Notice sent to ", BlankControls(return_address), ")"));
  file_.WriteLine("");
  file_.Flush();
}

void ActivityLog::Sync() {
  if (kept_) file_.Sync();
}

bool ActivityLog::StoredOn(const FileSystemFlush& flush) const {
  const FileStatus& status = file_.file().status();
  return !kept_ || status.kind != FileKind::kRegular || flush.Covers(status);
}

std::int64_t ActivityLog::Length() const { return kept_ ? file_.length() : 0; }

void ActivityLog::CutBackTo(std::int64_t length) noexcept {
  if (kept_) file_.CutBackTo(length);
}

void ActivityLog::Close() {
  if (kept_) file_.Close();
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

Text LogTimestamp() { return LogTimestamp(LocalTimeNow()); }

}  // namespace mailsift
