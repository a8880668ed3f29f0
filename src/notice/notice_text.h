// The bytes of one Non-Delivery Notice, made from the batch it answers and
// the site's settings alone.
#ifndef MAILSIFT_NOTICE_NOTICE_TEXT_H_
#define MAILSIFT_NOTICE_NOTICE_TEXT_H_

#include <string>

#include "notice/notice_template.h"
#include "screen/batch.h"
#include "support/text.h"

namespace mailsift {

// What every notice says of the site that sends it.
struct NoticeSettings {
  Text GatewayHost;
  Text DomainName;
  Text Postmaster;            // the User-ID the notice comes from
  bool IncludeHeader = true;  // the returned message's header is copied in
};

// The notice for `batch` of the spool file of `username`, every line ending
// in CR LF: the gateway's heading, the subject line, the template's body with
// its placeholders filled, and the header copy when the settings ask for it.
std::string NoticeText(const Batch& batch, const Text& username, const NoticeSettings& settings,
                       const NoticeTemplate& notice_template);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NOTICE_TEXT_H_
