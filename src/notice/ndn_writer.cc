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

void MakeNoticesDurable(NoticeWriter& writer) {
  writer.Log.Sync();
  // A notice's name is only safe once its directory is.
  SyncDirectoryOf(writer.Outbox.Directory);
}

}  // namespace mailsift
