#include "notice/notice_placement.h"

#include "notice/ndn_number.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/stop.h"
#include "support/text_file.h"

namespace mailsift {
namespace {

// The name a notice is written under before it is given its own: one the
// gateway never takes, since it has an extension.
constexpr std::string_view kTemporaryNoticeName = "$NDN.TMP";

// The first number from the search on whose name is free.
std::int32_t NextFreeNumber(const NoticeOutbox& outbox, NumberSearch& search) {
  for (;;) {
    const std::int32_t number = search.Next();
    if (LookUpName(NoticeName(outbox.Directory, number)) == NameUse::kFree) return number;
  }
}

// Removes a file when it goes, unless told to keep it: an unfinished notice,
// or the temporary name of a finished one.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(Text name) : name_(std::move(name)) {}
  ~RemoveOnExit() {
    if (!name_.empty()) RemoveName(name_);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  void Keep() { name_.clear(); }

 private:
  Text name_;
};

// Writes `content` into `file`, on disk first when the outbox asks for it,
// and closes it.
void WriteWhole(const NoticeOutbox& outbox, TextFile& file, const std::string& content) {
  file.WriteText(content);
  if (outbox.SyncNotices) file.SyncFile();
  file.CloseFile();
}

void WriteUnderOwnName(NoticeOutbox& outbox, const std::string& content) {
  NumberSearch search(outbox.NdnSequence);
  TextFile notice;
  std::int32_t number = 0;
  do {
    number = search.Next();
  } while (!notice.CreateExclusively(NoticeName(outbox.Directory, number), content.size()));
  RemoveOnExit unfinished(notice.name());
  WriteWhole(outbox, notice, content);
  unfinished.Keep();
  outbox.NdnSequence = number;
}

}  // namespace

void PlaceNotice(NoticeOutbox& outbox, const std::string& content) {
  if (outbox.LinksUnsupported) {
    WriteUnderOwnName(outbox, content);
    return;
  }
  NumberSearch search(outbox.NdnSequence);
  std::int32_t number = NextFreeNumber(outbox, search);
  const Text temporary = outbox.Directory + Text(kTemporaryNoticeName);
  // One left by a run that was killed: removing a name never harms the
  // notice it may have been linked to.
  RemoveName(temporary);
  TextFile file;
  if (!file.CreateExclusively(temporary, content.size())) {
    FailRun(kFailureAccessDenied, FailurePlace::kCreateNotice);
  }
  RemoveOnExit remove_temporary(temporary);
  WriteWhole(outbox, file, content);
  for (;;) {
    switch (LinkIntoPlace(temporary, NoticeName(outbox.Directory, number),
                          FailurePlace::kCreateNotice)) {
      case LinkResult::kLinked:
        outbox.NdnSequence = number;
        return;
      case LinkResult::kNameTaken:  // since it was looked at
        number = NextFreeNumber(outbox, search);
        break;
      case LinkResult::kLinksUnsupported:
        outbox.LinksUnsupported = true;
        WriteUnderOwnName(outbox, content);
        return;
    }
  }
}

}  // namespace mailsift
