/*
 * Supplies the text of a notice and fills it in. Loading keeps the subject line apart from the
 * body; placeholders stay in the body until ReplacePlaceholder is called on a line.
 */
#include "notice/notice_template.h"

#include "support/console.h"
#include "support/file_names.h"
#include "support/line_reader.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSubjectKeyword = "SUBJECT:";

constexpr std::string_view kDefaultNotice[] = {
    " ", "     NON-DELIVERY NOTICE",    "     -------------------", " ", "The message you sent on:",
    " ", "%D to %A was undeliverable.",
};

}  // namespace

NoticeTemplate LoadNoticeTemplate(const Text& notice_file) {
  NoticeTemplate notice;
  if (!FileExists(notice_file)) {
    for (const std::string_view line : kDefaultNotice) notice.Lines.Append(line);
    ConsoleWrite(" \xFE ");
    ConsoleWrite(notice_file);
    ConsoleWriteLine(" File not found, using default notice text \xFE");
    return notice;
  }
  TextInput file;
  file.Open(notice_file);
  file.lines.SkipIfStartsWith(kUtf8ByteOrderMark);
  Text line;
  do {
    file.lines.ReadLine(&line);
    if (UpperCased(line).find(kSubjectKeyword) != Text::npos) {
      // Without such a line the subject stays at the default of NoticeTemplate.
      notice.SubjectLine = line;
    } else {
      notice.Lines.Append(line.empty() ? std::string_view(" ") : std::string_view(line));
    }
  } while (!file.lines.AtEndOfFile());
  file.Close();
  ConsoleWrite(" \xFE Using ");
  ConsoleWrite(notice_file);
  ConsoleWriteLine(" notice text \xFE");
  return notice;
}

void ReplacePlaceholder(Text& line, std::string_view placeholder, std::string_view value) {
  // Only the search uses the upper-cased copy, whose offsets fit `line` too: in "%d to %a", "%A"
  // is found at 6. `placeholder` must itself be upper case to match.
  const std::size_t at = UpperCased(line).find(placeholder);
  if (at == Text::npos) return;
  line.replace(at, placeholder.size(), value);
  CutText(line);
}

}  // namespace mailsift
