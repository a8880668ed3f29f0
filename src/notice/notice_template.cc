#include "notice/notice_template.h"

#include "support/console.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSubjectKeyword = "SUBJECT:";

constexpr std::string_view kDefaultNotice[] = {
    " ",
    "     NON-DELIVERY NOTICE",
    "     -------------------",
    " ",
    "The message you sent on:",
    " ",
    "%D to %A was undeliverable.",
};

}  // namespace

void LoadNoticeTemplate(RunState& run) {
  run.NoticeLines = LineList(16, 4);
  const Text& name = run.Config.NoticeFile;
  if (!FileExists(name)) {
    for (const std::string_view line : kDefaultNotice) run.NoticeLines.Append(line);
    ConsoleWrite(" \xFE ");
    ConsoleWrite(name);
    ConsoleWriteLine(" File not found, using default notice text \xFE");
    return;
  }
  TextFile file;
  file.OpenForReading(name);
  Text line;
  do {
    file.ReadLine(&line);
    if (UpperCased(line).find(kSubjectKeyword) != Text::npos) {
      run.Config.SubjectLine = line;
    } else {
      run.NoticeLines.Append(line.empty() ? std::string_view(" ") : std::string_view(line));
    }
  } while (!file.AtEndOfFile());
  file.CloseFile();
  ConsoleWrite(" \xFE Using ");
  ConsoleWrite(name);
  ConsoleWriteLine(" notice text \xFE");
}

void ReplacePlaceholder(Text& line, std::string_view placeholder, std::string_view value) {
  const std::size_t at = UpperCased(line).find(placeholder);
  if (at == Text::npos) return;
  line.replace(at, placeholder.size(), value);
  CutText(line);
}

}  // namespace mailsift
