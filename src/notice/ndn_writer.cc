#include "notice/ndn_writer.h"

#include "support/console.h"
#include "support/file_names.h"

namespace mailsift {

void WriteNdn(NoticeWriter& writer, const Batch& batch, const Text& username,
              RunCounters& counters) {
  ConsoleWrite(" Creating NDN to: ");
  ConsoleWriteLine(batch.ReturnAddress);
  PlaceNotice(writer.Outbox, NoticeText(batch, username, writer.Settings, writer.Template));
  ++writer.Outbox.NdnSequence;
  ++counters.NdnsReturned;
  writer.Log.WriteRecord(username, batch.ReturnAddress);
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
