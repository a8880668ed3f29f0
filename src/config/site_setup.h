// The site's setup as the run starts: the command-line options, the settings
// of the setup files and the three lists of names.
#ifndef MAILSIFT_CONFIG_SITE_SETUP_H_
#define MAILSIFT_CONFIG_SITE_SETUP_H_

#include "support/name_set.h"
#include "support/text.h"

namespace mailsift {

struct RunOptions {
  Text Postmaster = "SYSOP";  // the host-system User-ID that sends the notices
  bool IncludeHeader = true;  // notices carry the returned header
  bool AllMode = false;       // unknown usernames are screened too
  bool DeleteSpool = true;    // a screened spool file is deleted
  bool HoldSpool = false;     // ... or moved into the hold folder instead
  bool TestRun = false;       // nothing is written, logged, renamed or deleted
};

// Directory settings are prefixes: a file name is appended to them directly.
struct SiteConfig {
  Text SpoolDir = "\\UUPLUS\\SPOOL\\MAIL";
  // The spool and outbound directory settings as the setup files write
  // them (without their trailing blanks), for the messages that name them.
  Text SpoolSetting;
  Text OutboundSetting;
  Text GatewayHost;
  Text PasswordDir;
  Text DomainName;
  Text LogName = "*";
  Text OutboundDir;
  Text AliasFile = "\\UUPLUS\\LIB\\ALIASES";
  Text NoticeFile = "NDN.ASC";
};

struct SiteSetup {
  RunOptions Options;
  SiteConfig Config;
  NameSet ExceptNames{CompareExact};  // whose mail is returned
  NameSet KnownNames{CompareExact};   // the usernames the gateway knows
  NameSet UserIds{CompareNoCase};     // the host-system User-IDs
};

}  // namespace mailsift

#endif  // MAILSIFT_CONFIG_SITE_SETUP_H_
