// The notice writer: one Non-Delivery Notice per batch, placed in the
// gateway's outbound directory, announced, counted and logged.
#ifndef MAILSIFT_NOTICE_NDN_WRITER_H_
#define MAILSIFT_NOTICE_NDN_WRITER_H_

#include "notice/activity_log.h"
#include "notice/notice_placement.h"
#include "notice/notice_template.h"
#include "notice/notice_text.h"
#include "screen/batch.h"
#include "support/run_counters.h"
#include "support/text.h"

namespace mailsift {

// Everything the notices are written from and into, from setup to the end
// of the run.
struct NoticeWriter {
  NoticeSettings Settings;
  NoticeTemplate Template;
  NoticeOutbox Outbox;
  ActivityLog Log;
};

// Writes the notice for `batch` of the spool file of `username`, announces
// it on the console, counts it in NdnsReturned and logs it.
void WriteNdn(NoticeWriter& writer, const Batch& batch, const Text& username,
              RunCounters& counters);

// Puts the notices and log records written so far on stable storage; called
// before a spool file they answer is deleted.
void MakeNoticesDurable(NoticeWriter& writer);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NDN_WRITER_H_
