// The notice writer: one Non-Delivery Notice per batch, placed in the
// gateway's outbound directory, announced, counted and logged; and the
// answer of a spool file kept open until it stands, so that it can be
// taken back whole.
#ifndef MAILSIFT_NOTICE_NDN_WRITER_H_
#define MAILSIFT_NOTICE_NDN_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "notice/activity_log.h"
#include "notice/notice_placement.h"
#include "notice/notice_template.h"
#include "notice/notice_text.h"
#include "screen/batch.h"
#include "support/platform.h"
#include "support/run_counters.h"
#include "support/text.h"

namespace mailsift {

// A notice placed for the open answer, and the file it was when placed.
struct PlacedNotice {
  Text name;
  std::optional<FileStatus> placed;
};

// Everything the notices are written from and into, from setup to the end
// of the run.
struct NoticeWriter {
  NoticeSettings Settings;
  NoticeTemplate Template;
  NoticeOutbox Outbox;
  ActivityLog Log;
  Text OutboundSetting;  // the outbound directory as UUBBOUT.CFG writes it
  // A test run: each notice is announced and counted as if it were written,
  // its name taken from those free, but nothing is placed or logged.
  bool TestRun = false;
  // The answer of the spool file being answered: its notices, and where the
  // log stood before its first record. Closed when it stands or is taken
  // back.
  bool AnswerOpen = false;
  std::vector<PlacedNotice> Answer;
  std::int64_t AnswerLogStart = 0;
};

// Makes sure, before the first notice of a spool file, that its `notices`
// can follow: that many notice names are free (failure 5, the operator told
// how many are), and the outbound directory opens for the flush the run
// makes before a deletion. Stops the run when not.
void CheckRoomFor(NoticeWriter& writer, std::size_t notices);

// Opens the answer of a spool file.
void BeginAnswer(NoticeWriter& writer);

// Writes the notice for `batch` of the spool file of `username`, announces
// it on the console, counts it in NdnsReturned and logs it, as part of the
// open answer.
void WriteNdn(NoticeWriter& writer, const Batch& batch, const Text& username,
              RunCounters& counters);

// The open answer stands: its spool file was deleted, or is kept by /KEEP.
void SettleAnswer(NoticeWriter& writer);

// Takes the open answer back: its notices are removed (one the gateway took
// already is passed over) and uncounted, and the log is cut back to where
// it stood before the answer's first record. Never stops the run.
void TakeBackAnswer(NoticeWriter& writer, RunCounters& counters) noexcept;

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
