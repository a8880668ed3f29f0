#include "notice/ndn_writer.h"

#include <cerrno>

#include "notice/activity_log.h"
#include "notice/notice_template.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/failure_numbers.h"
#include "support/file_errors.h"
#include "support/platform.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kNoticePrefix = "$NDN";
constexpr std::string_view kNoticePattern = "$NDN*.";
constexpr std::size_t kNumberLength = 8;

// Large enough for almost every notice, so that one write puts it in place.
constexpr std::size_t kNoticeBufferSize = 64 * 1024;

Text NoticeName(const RunState& run, std::int32_t number) {
  return run.Config.OutboundDir + Text(kNoticePrefix) + ZeroPad(number, 4);
}

// Creates the notice file under the first free name from NdnSequence on. Past
// 9999 the numbers start again from 1; when every name is taken the run
// stops with failure 5.
void CreateNotice(RunState& run, TextFile& notice) {
  std::int32_t number = run.NdnSequence;
  for (std::int32_t tried = 0; tried < kHighestNoticeNumber; ++tried, ++number) {
    if (number < 1 || number > kHighestNoticeNumber) number = 1;
    if (notice.CreateExclusively(NoticeName(run, number), kNoticeBufferSize)) {
      run.NdnSequence = number;
      return;
    }
  }
  FailRun(kFailureAccessDenied, FailurePlace::kCreateNotice);
}

// Removes the notice file unless it was finished, so that a stop never
// leaves a truncated notice for the gateway to send.
class UnfinishedNoticeGuard {
 public:
  explicit UnfinishedNoticeGuard(const TextFile& notice) : notice_(notice) {}
  ~UnfinishedNoticeGuard() {
    if (finished_) return;
    int ignored = 0;
    CurrentPlatform().Remove(NativePath(notice_.name()), &ignored);
  }
  UnfinishedNoticeGuard(const UnfinishedNoticeGuard&) = delete;
  UnfinishedNoticeGuard& operator=(const UnfinishedNoticeGuard&) = delete;
  void Finish() { finished_ = true; }

 private:
  const TextFile& notice_;
  bool finished_ = false;
};

bool ParseWholeNumber(std::string_view text, std::int32_t* number) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t{1} << 31) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *number = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

std::optional<std::int32_t> NoticeNumber(std::string_view name) {
  if (name.size() < kNoticePrefix.size()) return std::nullopt;
  std::int32_t number = 0;
  if (!ParseWholeNumber(name.substr(kNoticePrefix.size(), kNumberLength), &number)) {
    return std::nullopt;
  }
  return number;
}

void InitNdnSequence(RunState& run) {
  DirSearch search;
  DirEntry entry;
  const Text pattern = run.Config.OutboundDir + Text(kNoticePattern);
  for (bool found = search.SearchDirectory(pattern, kAttrAnyEntry, &entry); found;
       found = search.NextEntry(&entry)) {
    const auto number = NoticeNumber(entry.name);
    if (number && *number > run.NdnSequence) run.NdnSequence = *number;
  }
  ++run.NdnSequence;
}

Text BlankControls(std::string_view text) {
  Text blanked(text);
  for (char& c : blanked) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = ' ';
  }
  return blanked;
}

void WriteNdn(RunState& run, const Batch& batch, const Text& username) {
  ConsoleWrite(" Creating NDN to: ");
  ConsoleWriteLine(batch.ReturnAddress);

  TextFile notice;
  CreateNotice(run, notice);
  UnfinishedNoticeGuard guard(notice);
  ++run.NdnSequence;
  ++run.Counters.NdnsReturned;

  const Text recipient = JoinText(username, "@", run.Config.DomainName);
  const Text& date = batch.DateText;

  notice.WriteLine("SMF-70");
  notice.WriteLine("MCB-Type: 1");
  notice.WriteText("To: IN: ");
  notice.WriteLine(BlankControls(batch.ReturnAddress));
  notice.WriteText("From: MBBS@");
  notice.WriteText(run.Config.GatewayHost);
  notice.WriteText(" {MBBS: ");
  notice.WriteText(run.Options.Postmaster);
  notice.WriteLine("}");
  notice.WriteLine(run.Config.SubjectLine);
  notice.WriteLine();
  run.NoticeLines.Visit([&](std::string_view template_line) {
    Text line(template_line);
    ReplacePlaceholder(line, kRecipientPlaceholder, recipient);
    ReplacePlaceholder(line, kDatePlaceholder, date);
    notice.WriteLine(line);
  });
  if (run.Options.IncludeHeader) {
    notice.WriteLine();
    notice.WriteLine("Original message header follows:");
    notice.WriteLine("----");
    batch.HeaderLines.Visit([&](std::string_view header_line) { notice.WriteLine(header_line); });
  }
  // On disk before the spool file it answers can be deleted; with /KEEP
  // nothing is deleted, so nothing waits for the disk.
  if (run.Options.DeleteSpool) notice.SyncFile();
  notice.CloseFile();
  guard.Finish();

  LogLine(run, LogTimestamp());
  LogLine(run, JoinText(" MAILSIFT: incoming mail to ", BlankControls(username), " was returned"));
  LogLine(run, JoinText(" (Notice sent to ", BlankControls(batch.ReturnAddress), ")"));
  LogLine(run, "");
  EndLogRecord(run);
}

void MakeNoticesDurable(RunState& run) {
  if (run.Config.LogName != kNoLogName) run.ActivityLog.SyncFile();
  const std::string outbound = NativePath(run.Config.OutboundDir);
  const std::size_t slash = outbound.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : outbound.substr(0, slash + 1);
  // A file system that cannot sync a directory says EINVAL; any other
  // failure means the notices may not be safe yet, so the spool file stays.
  int error = 0;
  if (!CurrentPlatform().SyncDirectory(directory, &error) && error != EINVAL) {
    FailFileOperation(error, directory, FailurePlace::kFlushFile);
  }
}

}  // namespace mailsift
