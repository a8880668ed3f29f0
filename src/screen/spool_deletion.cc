#include "screen/spool_deletion.h"

#include <string_view>
#include <vector>

#include "support/console.h"
#include "support/dir_search.h"
#include "support/file_names.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kClaimSuffix = ".$MS";
constexpr FailurePlace kPlace = FailurePlace::kDeleteFile;

// Where nothing can be renamed without replacing: the file is compared
// under its own name, then removed.
Deletion DeleteInPlace(const Text& path, const FileStatus& read) {
  if (!SameFileSince(read, path)) return Deletion::kChanged;
  DeleteNamedFile(path, kPlace);
  return Deletion::kDeleted;
}

// Removes the claimed file; when that fails, it goes back under its name if
// it can before the run stops.
void RemoveClaimed(const Text& claim, const Text& path) {
  try {
    DeleteNamedFile(claim, kPlace);
  } catch (...) {
    try {
      RenameUnlessTaken(claim, path, kPlace);
    } catch (...) {
      // It stays under its claim name; the next run renames it back.
    }
    throw;
  }
}

// The name a listed claim name stands for, or the empty text when `name`
// is none.
std::string_view ClaimedNameOf(std::string_view name) {
  if (name.size() <= kClaimSuffix.size()) return {};
  const std::string_view suffix = name.substr(name.size() - kClaimSuffix.size());
  if (UpperCased(suffix) != kClaimSuffix) return {};
  return name.substr(0, name.size() - kClaimSuffix.size());
}

}  // namespace

Text ClaimNameOf(const Text& path) { return path + Text(kClaimSuffix); }

Deletion DeleteAnsweredFile(const Text& path, const FileStatus& read) {
  const Text claim = ClaimNameOf(path);
  switch (RenameUnlessTaken(path, claim, kPlace)) {
    case RenameResult::kTaken: return Deletion::kClaimTaken;
    case RenameResult::kGone: return Deletion::kChanged;
    case RenameResult::kUnsupported: return DeleteInPlace(path, read);
    case RenameResult::kRenamed: break;
  }
  if (SameFileSince(read, claim)) {
    RemoveClaimed(claim, path);
    return Deletion::kDeleted;
  }
  // The gateway added mail, or made the file anew, since it was read.
  return RenameUnlessTaken(claim, path, kPlace) == RenameResult::kTaken
             ? Deletion::kChangedAndClaimed
             : Deletion::kChanged;
}

void RecoverClaimedFiles(const Text& spool_dir) {
  std::vector<Text> claims;
  DirSearch search;
  DirEntry entry;
  for (bool found = search.SearchDirectory(spool_dir + "*.*", &entry); found;
       found = search.NextEntry(&entry)) {
    if (!ClaimedNameOf(entry.name).empty()) claims.push_back(entry.name);
  }
  for (const Text& claim : claims) {
    const Text name(ClaimedNameOf(claim));
    if (RenameUnlessTaken(spool_dir + claim, spool_dir + name, kPlace) != RenameResult::kTaken) {
      continue;
    }
    ConsoleWrite(spool_dir + claim);
    ConsoleWrite(" kept: ");
    ConsoleWrite(spool_dir + name);
    ConsoleWriteLine(" exists");
  }
}

}  // namespace mailsift
