// Putting a notice into the outbound directory under a free "$NDN" name,
// so that the gateway never sees one unfinished and no waiting file is ever
// written over.
#ifndef MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_
#define MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_

#include <cstdint>
#include <string>

#include "support/text.h"

namespace mailsift {

// The outbound directory as the run fills it.
struct NoticeOutbox {
  Text Directory;                // the OutboundDir setting
  bool SyncNotices = true;       // a notice is on disk before it is named
  std::int32_t NdnSequence = 0;  // the number the next notice tries first
  // The directory's file system has no links: notices are then created
  // under their own names.
  bool LinksUnsupported = false;
};

// Puts `content` in the outbox under the first free name from NdnSequence on
// and sets NdnSequence to its number. The notice is written (and synced)
// under a temporary name, then linked to its own, which fails rather than
// replace a file that took the name meanwhile. Where links are not to be had
// it is created under its own name, exclusively, and removed if the run
// stops before it is whole.
void PlaceNotice(NoticeOutbox& outbox, const std::string& content);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NOTICE_PLACEMENT_H_
