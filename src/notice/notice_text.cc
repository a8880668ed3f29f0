/*
 * Builds a whole notice in one string: heading, subject, filled body and, if asked for, the header
 * copy. The lambda ends each line with CR LF; pieces of an unfinished line are appended directly.
 */
#include "notice/notice_text.h"

#include "support/text_util.h"

namespace mailsift {

std::string NoticeText(const Batch& batch, const Text& username, const NoticeSettings& settings,
                       const NoticeTemplate& notice_template) {
  std::string text;
  auto line = [&text](std::string_view part) {
    text.append(part);
    text.append("\r\n");
  };
  const Text recipient = JoinText(username, "@", settings.DomainName);
  line("SMF-70");
  line("MCB-Type: 1");
  text.append("To: IN: ");
  // A CR or LF inside the address would otherwise end the To: line early.
  line(BlankControls(batch.ReturnAddress));
  text.append("From: MBBS@");
  text.append(settings.GatewayHost);
  text.append(" {MBBS: ");
  text.append(settings.Postmaster);
  line("}");
  line(notice_template.SubjectLine);
  line("");
  notice_template.Lines.Visit([&](std::string_view template_line) {
    // Filled in a copy, because the template is const and serves later notices too.
    Text filled(template_line);
    ReplacePlaceholder(filled, kRecipientPlaceholder, recipient);
    ReplacePlaceholder(filled, kDatePlaceholder, batch.DateText);
    line(filled);
  });
  if (settings.IncludeHeader) {
    line("");
    line("Original message header follows:");
    line("----");
    // An absent entry of the copy reads as the empty text: an empty line.
    batch.HeaderLines.Visit(line);
  }
  return text;
}

}  // namespace mailsift
