// Putting a notice into the outbound directory under a free "$NDN" name,
// so that the gateway never sees one unfinished, no waiting file is ever
// written over, and no run ever names, renames or removes a file that
// another run made.
#ifndef MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_
#define MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_

#include <cstdint>
#include <string>

#include "support/file_names.h"
#include "support/text.h"

namespace mailsift {

// How a notice is made whole before it has its name, best first. A run
// starts with the first and moves down, for good, at the first refusal of
// the file system.
enum class NoticePlacement {
  kUnnamed,           // written without a name, then linked to its own
  kLinkedTemporary,   // written under a temporary name, then linked
  kRenamedTemporary,  // written under a temporary name, then renamed
  kUnderItsOwnName,   // created exclusively under its own name
};

// When a notice reaches stable storage.
enum class NoticeDurability {
  kNone,             // never waited for: nothing is deleted
  kEachFile,         // each notice synced before it is named, then the directory
  kWholeFileSystem,  // one flush of the outbound file system per spool file
};

// The outbound directory as the run fills it.
struct NoticeOutbox {
  Text Directory;                // the OutboundDir setting
  std::int32_t NdnSequence = 0;  // the number the next notice tries first
  // How many notice names were free when the numbering was found, less those
  // the run has taken since (and plus those it gave back).
  std::int32_t FreeNames = 0;
  NoticePlacement Placement = NoticePlacement::kUnnamed;
  NoticeDurability Durability = NoticeDurability::kEachFile;
  FileSystemFlush Flush;              // started for kWholeFileSystem
  std::uint32_t TemporarySerial = 0;  // of the last temporary name tried
};

// Puts `content` in the outbox under the first free name from NdnSequence on
// and sets NdnSequence to its number. The notice is written whole (and
// synced, for kEachFile) before it gets its name, which is given only while
// it is free: a name taken meanwhile moves it on to the next free one. A
// temporary name is this run's own (its process identifier and a serial,
// with the extension ".TMP", which neither the gateway nor the number search
// takes) and is created exclusively; it is removed once the notice has its
// name, or when the run stops. Under its own name, a notice that is not
// whole when the run stops is removed. Returns the notice's name.
Text PlaceNotice(NoticeOutbox& outbox, const std::string& content);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_
