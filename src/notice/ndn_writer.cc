#include "notice/ndn_writer.h"

#include <string>

#include "notice/ndn_number.h"
#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/stop.h"

namespace mailsift {

// The count of free names is kept as notices are placed; only when it
// falls short is the directory listed again, since the gateway may have
// taken notices meanwhile. A test run counts the notices it would have
// placed, which no listing shows.
void CheckRoomFor(NoticeWriter& writer, std::size_t notices) {
  NoticeOutbox& outbox = writer.Outbox;
  const auto needed = static_cast<std::int64_t>(notices);
  if (outbox.FreeNames < needed && !writer.TestRun) {
    outbox.FreeNames = InitNdnSequence(outbox.Directory).free_names;
  }
  if (outbox.FreeNames < needed) {
    FailRunSaying(kFailureAccessDenied, FailurePlace::kCreateNotice,
                  "cannot create " + std::to_string(notices) + " notices in \"" +
                      writer.OutboundSetting + "\": only " + std::to_string(outbox.FreeNames) +
                      " notice names are free");
  }
  if (outbox.Durability == NoticeDurability::kEachFile) {
    CheckDirectoryOpens(outbox.Directory, FailurePlace::kFlushFile);
  }
}

void BeginAnswer(NoticeWriter& writer) {
  writer.Answer.clear();
  writer.AnswerLogStart = writer.Log.Length();
  writer.AnswerOpen = true;
}

void WriteNdn(NoticeWriter& writer, const Batch& batch, const Text& username,
              RunCounters& counters) {
  ConsoleWrite(writer.TestRun ? " Would create NDN to: " : " Creating NDN to: ");
  ConsoleWriteLine(batch.ReturnAddress);
  if (writer.TestRun) {
    --writer.Outbox.FreeNames;
    ++writer.Outbox.NdnSequence;
    ++counters.NdnsReturned;
    return;
  }
  // Room first, so that a notice once named is always in the answer.
  writer.Answer.reserve(writer.Answer.size() + 1);
  const Text name =
      PlaceNotice(writer.Outbox, NoticeText(batch, username, writer.Settings, writer.Template));
  writer.Answer.push_back(PlacedNotice{name, std::nullopt});
  ++writer.Outbox.NdnSequence;
  ++counters.NdnsReturned;
  writer.Answer.back().placed = NameStatus(name);
  writer.Log.WriteRecord(username, batch.ReturnAddress);
}

void SettleAnswer(NoticeWriter& writer) {
  writer.AnswerOpen = false;
  writer.Answer.clear();
}

void TakeBackAnswer(NoticeWriter& writer, RunCounters& counters) noexcept {
  if (!writer.AnswerOpen) return;
  writer.AnswerOpen = false;
  try {
    for (const PlacedNotice& notice : writer.Answer) {
      // A notice the gateway took meanwhile is gone, or another file by now.
      const std::optional<FileStatus> now = NameStatus(notice.name);
      const bool ours = now && (!notice.placed || (now->device == notice.placed->device &&
                                                   now->inode == notice.placed->inode));
      if (ours) RemoveName(notice.name);
      --counters.NdnsReturned;
      ++writer.Outbox.FreeNames;
    }
  } catch (...) {
    // Out of memory on the way out: what is left stays.
  }
  writer.Log.CutBackTo(writer.AnswerLogStart);
  writer.Answer.clear();
}

// syncfs() is that flush on Linux; before Linux 5.8 it did not report
// write-back errors, so the platform offers none there and each notice is
// synced on its own, as on a platform without it.
void ChooseNoticeDurability(NoticeWriter& writer, bool spool_files_deleted) {
  NoticeOutbox& outbox = writer.Outbox;
  if (!spool_files_deleted) {
    outbox.Durability = NoticeDurability::kNone;
  } else if (outbox.Flush.Start(outbox.Directory)) {
    outbox.Durability = NoticeDurability::kWholeFileSystem;
  } else {
    outbox.Durability = NoticeDurability::kEachFile;
  }
}

void MakeNoticesDurable(NoticeWriter& writer) {
  NoticeOutbox& outbox = writer.Outbox;
  if (outbox.Durability == NoticeDurability::kWholeFileSystem) {
    outbox.Flush.Flush();
    if (!writer.Log.StoredOn(outbox.Flush)) writer.Log.Sync();
    return;
  }
  writer.Log.Sync();
  // A notice's name is only safe once its directory is.
  SyncDirectoryOf(outbox.Directory);
}

}  // namespace mailsift
