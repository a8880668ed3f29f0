// The notice text: its subject line and body lines, from NDN.ASC or built in,
// and the filling of its placeholders.
#ifndef MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_
#define MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_

#include <string_view>

#include "support/name_set.h"
#include "support/text.h"

namespace mailsift {

inline constexpr std::string_view kRecipientPlaceholder = "%A";
inline constexpr std::string_view kDatePlaceholder = "%D";

// What every notice says above and around its header copy.
struct NoticeTemplate {
  Text SubjectLine = "Subject: Non-Delivery Notification";
  LineList Lines;  // the body, placeholders unfilled
};

// The notice text of `notice_file`: its last line holding "Subject:" in any
// letter case is the subject line, every other line a body line; a UTF-8
// byte-order mark at its start is no part of its text. The default body
// when the file cannot be read. Writes one console line.
NoticeTemplate LoadNoticeTemplate(const Text& notice_file);

// Replaces the first occurrence of `placeholder` in `line`, found without
// regard to the case of a to z, by `value`; the result is cut at 255.
void ReplacePlaceholder(Text& line, std::string_view placeholder, std::string_view value);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_
