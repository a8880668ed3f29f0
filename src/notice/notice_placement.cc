#include "notice/notice_placement.h"

#include <string>

#include "notice/ndn_number.h"
#include "support/file_names.h"
#include "support/text_writer.h"

namespace mailsift {
namespace {

constexpr FailurePlace kPlace = FailurePlace::kCreateNotice;

// The first number from the search on whose name is free.
std::int32_t NextFreeNumber(const NoticeOutbox& outbox, NumberSearch& search) {
  for (;;) {
    const std::int32_t number = search.Next();
    if (LookUpName(NoticeName(outbox.Directory, number), kPlace) == NameUse::kFree) return number;
  }
}

bool SyncsEachNotice(const NoticeOutbox& outbox) {
  return outbox.Durability == NoticeDurability::kEachFile;
}

// Writes `content` into `file`, on disk first when the outbox asks for it,
// and closes it.
void WriteWhole(const NoticeOutbox& outbox, TextWriter& file, const std::string& content) {
  file.WriteText(content);
  if (SyncsEachNotice(outbox)) file.Sync();
  file.Close();
}

// Places the notice from a file without a name; false, having named nothing,
// where the file system refuses such files or their links.
bool PlaceUnnamed(NoticeOutbox& outbox, const std::string& content, NumberSearch& search,
                  std::int32_t number) {
  UnnamedFile file;
  if (!file.Create(outbox.Directory)) return false;
  file.Write(content);
  if (SyncsEachNotice(outbox)) file.Sync();
  for (;;) {
    const Text name = NoticeName(outbox.Directory, number);
    switch (file.Link(name)) {
      case PlaceResult::kPlaced: {
        // Named, but not whole on disk until closed without a failure.
        RemoveOnExit unfinished(name);
        file.Close();
        unfinished.Keep();
        outbox.NdnSequence = number;
        return true;
      }
      case PlaceResult::kNameTaken:  // since it was looked at
        number = NextFreeNumber(outbox, search);
        break;
      case PlaceResult::kUnsupported: return false;
    }
  }
}

// A name of this run's own for a notice being written: the process
// identifier tells it from other runs' names, the serial from names a
// killed run of the same identifier left.
Text TemporaryName(NoticeOutbox& outbox) {
  ++outbox.TemporarySerial;
  return outbox.Directory + "$NDN" + std::to_string(ProcessIdentifier()) + "-" +
         std::to_string(outbox.TemporarySerial) + ".TMP";
}

// Places the notice from a temporary name, linked or renamed to its own;
// false, having named nothing, where the file system refuses both.
bool PlaceFromTemporaryName(NoticeOutbox& outbox, const std::string& content, NumberSearch& search,
                            std::int32_t number) {
  TextWriter file;
  Text temporary;
  do {
    temporary = TemporaryName(outbox);
  } while (!file.CreateExclusively(temporary, content.size()));
  RemoveOnExit remove_temporary(temporary);
  WriteWhole(outbox, file, content);
  for (;;) {
    const Text name = NoticeName(outbox.Directory, number);
    const bool linking = outbox.Placement == NoticePlacement::kLinkedTemporary;
    const PlaceResult result =
        linking ? LinkIntoPlace(temporary, name, kPlace) : RenameIntoPlace(temporary, name, kPlace);
    switch (result) {
      case PlaceResult::kPlaced:
        // A link leaves the temporary name, which goes with remove_temporary;
        // a rename took it.
        if (!linking) remove_temporary.Keep();
        outbox.NdnSequence = number;
        return true;
      case PlaceResult::kNameTaken: number = NextFreeNumber(outbox, search); break;
      case PlaceResult::kUnsupported:
        if (!linking) return false;
        outbox.Placement = NoticePlacement::kRenamedTemporary;
        break;
    }
  }
}

// Where nothing else can be had: the notice is created under its own name,
// exclusively, and removed if the run stops before it is whole.
void PlaceUnderItsOwnName(NoticeOutbox& outbox, const std::string& content, NumberSearch& search,
                          std::int32_t number) {
  TextWriter notice;
  while (!notice.CreateExclusively(NoticeName(outbox.Directory, number), content.size())) {
    number = NextFreeNumber(outbox, search);
  }
  RemoveOnExit unfinished(notice.name());
  WriteWhole(outbox, notice, content);
  unfinished.Keep();
  outbox.NdnSequence = number;
}

// Places the notice the best way the file system allows.
void PlaceNoticeSomehow(NoticeOutbox& outbox, const std::string& content) {
  NumberSearch search(outbox.NdnSequence);
  const std::int32_t number = NextFreeNumber(outbox, search);
  switch (outbox.Placement) {
    case NoticePlacement::kUnnamed:
      if (PlaceUnnamed(outbox, content, search, number)) return;
      outbox.Placement = NoticePlacement::kLinkedTemporary;
      [[fallthrough]];
    case NoticePlacement::kLinkedTemporary:
    case NoticePlacement::kRenamedTemporary:
      if (PlaceFromTemporaryName(outbox, content, search, number)) return;
      outbox.Placement = NoticePlacement::kUnderItsOwnName;
      [[fallthrough]];
    case NoticePlacement::kUnderItsOwnName: PlaceUnderItsOwnName(outbox, content, search, number);
  }
}

}  // namespace

Text PlaceNotice(NoticeOutbox& outbox, const std::string& content) {
  PlaceNoticeSomehow(outbox, content);
  --outbox.FreeNames;
  return NoticeName(outbox.Directory, outbox.NdnSequence);
}

}  // namespace mailsift
