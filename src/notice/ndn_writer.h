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

// Chooses when notices reach the disk, once the outbox's directory and the
// log are set up and before any notice is written. When no spool file is
// deleted, never; else with one flush of the outbound directory's file
// system per spool file where the platform has one, else notice by notice.
void ChooseNoticeDurability(NoticeWriter& writer, bool spool_files_deleted);

// Puts the notices and log records written so far, and their names, on
// stable storage; called before a spool file they answer is deleted. One
// flush of the outbound file system covers them all, and the log when it
// lies on that file system (else the log is synced too).
void MakeNoticesDurable(NoticeWriter& writer);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NDN_WRITER_H_
