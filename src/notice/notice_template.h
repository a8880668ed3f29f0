// The notice text: its subject line and body lines, from NDN.ASC or built in,
// and the filling of its placeholders.
#ifndef MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_
#define MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_

#include <string_view>

#include "run/run_state.h"

namespace mailsift {

inline constexpr std::string_view kRecipientPlaceholder = "%A";
inline constexpr std::string_view kDatePlaceholder = "%D";

// Fills NoticeLines (and maybe SubjectLine) from NoticeFile, or with the
// default notice when the file cannot be read; writes one console line.
void LoadNoticeTemplate(RunState& run);

// Replaces the first occurrence of `placeholder` in `line`, found without
// regard to the case of a to z, by `value`; the result is cut at 255.
void ReplacePlaceholder(Text& line, std::string_view placeholder, std::string_view value);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NOTICE_TEMPLATE_H_
