// The activity log: one four-line record for every notice written, kept
// across runs in the file that SPLITM.CFG names ("*" for none).
#ifndef MAILSIFT_NOTICE_ACTIVITY_LOG_H_
#define MAILSIFT_NOTICE_ACTIVITY_LOG_H_

#include <string_view>

#include "support/file_names.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/text_writer.h"

namespace mailsift {

class ActivityLog {
 public:
  // Opens the log `log_name` for appending when it is there, else creates
  // it; nothing when the name is "*". The empty name is standard output.
  void Open(const Text& log_name);

  // Adds the record of a notice to `return_address` that answered mail to
  // `username`, stamped with the clock's time, in one write. Control bytes
  // of the two names become blanks.
  void WriteRecord(const Text& username, const Text& return_address);

  // Puts the records written so far on stable storage (standard output
  // when it is a regular file).
  void Sync();

  // Whether a flush of `flush`'s file system puts the records on stable
  // storage: true with no log, and for a standard output that is no regular
  // file, which cannot be synced.
  bool StoredOn(const FileSystemFlush& flush) const;

  // Where the next record begins; 0 with no log.
  std::int64_t Length() const;

  // Cuts the log back to `length`, where it is a file: the records that went
  // to a pipe or a terminal stay. Never stops the run.
  void CutBackTo(std::int64_t length) noexcept;

  void Close();

 private:
  bool kept_ = false;  // a log was named
  TextWriter file_;
};

// "Sat, 1 Jan 00 0:05:09" for `now`.
Text LogTimestamp(const LocalTime& now);

// The timestamp of the platform's clock now.
Text LogTimestamp();

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_ACTIVITY_LOG_H_
