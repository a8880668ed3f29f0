// The state of one run: options, site settings, counters and the lists that
// live from setup to the summary. The driver owns the one instance; every
// phase works on it directly.
#ifndef MAILSIFT_RUN_RUN_STATE_H_
#define MAILSIFT_RUN_RUN_STATE_H_

#include <cstdint>

#include "support/name_set.h"
#include "support/text.h"
#include "support/text_file.h"

namespace mailsift {

struct RunOptions {
  Text Postmaster = "SYSOP";  // the host-system User-ID that sends the notices
  bool IncludeHeader = true;  // notices carry the returned header
  bool AllMode = false;       // unknown usernames are screened too
  bool DeleteSpool = true;    // a screened spool file is deleted
};

struct SiteConfig {
  Text SpoolDir = "\\UUPLUS\\SPOOL\\MAIL";
  Text GatewayHost;
  Text PasswordDir;
  Text DomainName;
  Text LogName = "*";
  Text OutboundDir;
  Text AliasFile = "\\UUPLUS\\LIB\\ALIASES";
  Text NoticeFile = "NDN.ASC";
  Text SubjectLine = "Subject: Non-Delivery Notification";
};

// The counters of the summary. Kept wider than the 16 bits of the original
// so that a large spool never shows a count that wrapped around.
struct RunCounters {
  std::uint32_t FilesExamined = 0;
  std::uint32_t ExcludedFiles = 0;
  std::uint32_t MessagesRead = 0;
  std::uint32_t NdnsReturned = 0;
  std::uint32_t UnknownFiles = 0;
  // Messages that no notice answers: mail software wrote them, or they have
  // no return address.
  std::uint32_t UnansweredMessages = 0;
};

struct RunState {
  RunOptions Options;
  SiteConfig Config;
  RunCounters Counters;
  NameSet ExceptNames{CompareExact, 8, 4};
  NameSet KnownNames{CompareExact, 8, 4};
  NameSet UserIds{CompareNoCase, 8, 4};
  LineList NoticeLines{16, 4};
  std::int32_t NdnSequence = 0;
  // The outbound directory's file system has no links: notices are then
  // written under their own names (see the notice writer).
  bool NoticeLinksUnsupported = false;
  TextFile ActivityLog;
};

}  // namespace mailsift

#endif  // MAILSIFT_RUN_RUN_STATE_H_
