#include "notice/ndn_writer.h"

#include <cerrno>

#include "notice/activity_log.h"
#include "notice/notice_template.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kNoticePrefix = "$NDN";
constexpr std::string_view kNoticePattern = "$NDN*.";
constexpr std::size_t kNumberLength = 8;

// The name a notice is written under before it is given its own: one the
// gateway never takes, since it has an extension.
constexpr std::string_view kTemporaryNoticeName = "$NDN.TMP";

Text NoticeName(const RunState& run, std::int32_t number) {
  return run.Config.OutboundDir + Text(kNoticePrefix) + ZeroPad(number, 4);
}

// The numbers to try for a notice: from NdnSequence on, past 9999 again
// from 1, each at most once. When every one is taken the run stops with
// failure 5.
class NumberSearch {
 public:
  explicit NumberSearch(std::int32_t from) : number_(from) {}

  std::int32_t Next() {
    if (tried_ == kHighestNoticeNumber) FailRun(kFailureAccessDenied, FailurePlace::kCreateNotice);
    if (tried_ > 0) ++number_;
    if (number_ < 1 || number_ > kHighestNoticeNumber) number_ = 1;
    ++tried_;
    return number_;
  }

 private:
  std::int32_t number_;
  std::int32_t tried_ = 0;
};

bool NameIsTaken(const Text& name) {
  FileStatus status;
  int error = 0;
  return CurrentPlatform().Stat(NativePath(name), &status, &error) || error != ENOENT;
}

// The first number from the search on whose name is free.
std::int32_t NextFreeNumber(const RunState& run, NumberSearch& search) {
  for (;;) {
    const std::int32_t number = search.Next();
    if (!NameIsTaken(NoticeName(run, number))) return number;
  }
}

// Removes a file when it goes, unless told to keep it: an unfinished notice,
// or the temporary name of a finished one.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(Text name) : name_(std::move(name)) {}
  ~RemoveOnExit() {
    if (name_.empty()) return;
    int ignored = 0;
    RemoveFile(NativePath(name_), &ignored);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  void Keep() { name_.clear(); }

 private:
  Text name_;
};

// Writes `content` into `file`, on disk before the spool file it answers can
// be deleted (with /KEEP nothing is deleted, so nothing waits for the disk),
// and closes it.
void WriteWhole(const RunState& run, TextFile& file, const std::string& content) {
  file.WriteText(content);
  if (run.Options.DeleteSpool) file.SyncFile();
  file.CloseFile();
}

// Where the file system has no links: the notice is created under the first
// free name, exclusively, and removed if the run stops before it is whole.
void WriteUnderOwnName(RunState& run, const std::string& content) {
  NumberSearch search(run.NdnSequence);
  TextFile notice;
  std::int32_t number = 0;
  do {
    number = search.Next();
  } while (!notice.CreateExclusively(NoticeName(run, number), content.size()));
  RemoveOnExit unfinished(notice.name());
  WriteWhole(run, notice, content);
  unfinished.Keep();
  run.NdnSequence = number;
}

// Puts the notice in the outbound directory under the first free "$NDN"
// name. It is written and synced under a temporary name first and then
// linked to its own, which fails rather than replace a file that took the
// name meanwhile: so a notice is never seen unfinished, whenever the run
// ends, and no waiting file is ever overwritten.
void PlaceNotice(RunState& run, const std::string& content) {
  if (run.NoticeLinksUnsupported) {
    WriteUnderOwnName(run, content);
    return;
  }
  NumberSearch search(run.NdnSequence);
  std::int32_t number = NextFreeNumber(run, search);
  const Text temporary = run.Config.OutboundDir + Text(kTemporaryNoticeName);
  Platform& platform = CurrentPlatform();
  int error = 0;
  // One left by a run that was killed: removing a name never harms the
  // notice it may have been linked to.
  RemoveFile(NativePath(temporary), &error);
  TextFile file;
  if (!file.CreateExclusively(temporary, content.size())) {
    FailRun(kFailureAccessDenied, FailurePlace::kCreateNotice);
  }
  RemoveOnExit remove_temporary(temporary);
  WriteWhole(run, file, content);
  for (;;) {
    const std::string name = NativePath(NoticeName(run, number));
    if (platform.Link(NativePath(temporary), name, &error)) {
      run.NdnSequence = number;
      return;
    }
    if (error == EPERM || error == EOPNOTSUPP) break;  // no links here
    if (error != EEXIST) FailFileOperation(error, name, FailurePlace::kCreateNotice);
    number = NextFreeNumber(run, search);  // taken since it was looked at
  }
  run.NoticeLinksUnsupported = true;
  WriteUnderOwnName(run, content);
}

// Adds `text` and its CR LF to the notice being built.
void AddLine(std::string& notice, std::string_view text) {
  notice.append(text);
  notice.append("\r\n");
}

// Adds one entry of a header copy; an absent entry is an empty line.
void WriteHeaderLine(std::string& notice, std::string_view entry) { AddLine(notice, entry); }

// Every line of the notice for `batch`, each ending in CR LF.
std::string NoticeText(const RunState& run, const Batch& batch, const Text& username) {
  std::string text;
  auto line = [&text](std::string_view part) { AddLine(text, part); };
  const Text recipient = JoinText(username, "@", run.Config.DomainName);
  line("SMF-70");
  line("MCB-Type: 1");
  text.append("To: IN: ");
  line(BlankControls(batch.ReturnAddress));
  text.append("From: MBBS@");
  text.append(run.Config.GatewayHost);
  text.append(" {MBBS: ");
  text.append(run.Options.Postmaster);
  line("}");
  line(run.Config.SubjectLine);
  line("");
  run.NoticeLines.Visit([&](std::string_view template_line) {
    Text filled(template_line);
    ReplacePlaceholder(filled, kRecipientPlaceholder, recipient);
    ReplacePlaceholder(filled, kDatePlaceholder, batch.DateText);
    line(filled);
  });
  if (run.Options.IncludeHeader) {
    line("");
    line("Original message header follows:");
    line("----");
    batch.HeaderLines.Visit([&](std::string_view entry) { WriteHeaderLine(text, entry); });
  }
  return text;
}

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
  PlaceNotice(run, NoticeText(run, batch, username));
  ++run.NdnSequence;
  ++run.Counters.NdnsReturned;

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
