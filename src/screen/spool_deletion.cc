#include "screen/spool_deletion.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/console.h"
#include "support/dir_search.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kClaimSuffix = ".$MS";
constexpr FailurePlace kPlace = FailurePlace::kDeleteFile;
constexpr FailurePlace kHoldPlace = FailurePlace::kHoldSpoolFile;

// The folder that `folder` (ending in its separator) lies in, with its
// separator; empty for one in the current directory.
Text ParentFolderOf(const Text& folder) {
  if (folder.size() < 2) return {};
  const std::size_t separator = folder.find_last_of("/\\", folder.size() - 2);
  return separator == Text::npos ? Text() : folder.substr(0, separator + 1);
}

// The held name of `name` in `folder`: the name, or with "-2", "-3" and on.
Text HeldName(const Text& folder, const Text& name, int attempt) {
  return folder + name + (attempt == 1 ? Text() : "-" + std::to_string(attempt));
}

// Copies `from` into `folder` under a name of the run's own, flushed, then
// renames the copy to its held name and removes `from`.
void CopyIntoHold(const Text& from, const Text& folder, const Text& name) {
  Text copy;
  for (std::uint32_t serial = 1;; ++serial) {
    copy = folder + name + "." + std::to_string(ProcessIdentifier()) + "-" +
           std::to_string(serial) + ".TMP";
    if (CopyToNewName(from, copy, kHoldPlace)) break;
  }
  RemoveOnExit unfinished(copy);
  for (int attempt = 1;; ++attempt) {
    const RenameResult result =
        RenameUnlessTaken(copy, HeldName(folder, name, attempt), kHoldPlace);
    if (result == RenameResult::kTaken) continue;
    if (result != RenameResult::kRenamed) FailRunOnFile(kFailureGeneral, kHoldPlace, copy, 0);
    break;
  }
  unfinished.Keep();
  // The held name is on disk before the spool file goes.
  SyncDirectoryOf(folder);
  DeleteNamedFile(from, kPlace);
}

// Moves `from` into `folder` under `name`'s held name: renamed there on the
// same file system, copied elsewhere.
void MoveIntoHold(const Text& from, const Text& folder, const Text& name) {
  for (int attempt = 1;; ++attempt) {
    switch (RenameUnlessTaken(from, HeldName(folder, name, attempt), kHoldPlace)) {
      case RenameResult::kRenamed:
      case RenameResult::kGone: return;
      case RenameResult::kTaken: break;
      case RenameResult::kOtherFileSystem:
      case RenameResult::kUnsupported: CopyIntoHold(from, folder, name); return;
    }
  }
}

// Removes the checked file, or holds it; when that fails, the file goes back
// under its name if it can before the run stops.
void DisposeOf(const Text& checked, const Text& path, const Text& name, const Text& hold_folder) {
  try {
    if (hold_folder.empty()) {
      DeleteNamedFile(checked, kPlace);
    } else {
      PrepareHoldFolder(hold_folder, false);
      MoveIntoHold(checked, hold_folder, name);
    }
  } catch (...) {
    if (checked != path) {
      try {
        RenameUnlessTaken(checked, path, kPlace);
      } catch (...) {
        // It stays under its claim name; the next run renames it back.
      }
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

Deletion DeleteAnsweredFile(const Text& path, const Text& name, const FileStatus& read,
                            const Text& hold_folder) {
  const Text claim = ClaimNameOf(path);
  switch (RenameUnlessTaken(path, claim, kPlace)) {
    case RenameResult::kTaken: return Deletion::kClaimTaken;
    case RenameResult::kGone: return Deletion::kChanged;
    case RenameResult::kUnsupported:
    case RenameResult::kOtherFileSystem:
      // Nothing can be renamed without replacing here: compared in place.
      if (!SameFileSince(read, path)) return Deletion::kChanged;
      DisposeOf(path, path, name, hold_folder);
      return Deletion::kDeleted;
    case RenameResult::kRenamed: break;
  }
  if (SameFileSince(read, claim)) {
    DisposeOf(claim, path, name, hold_folder);
    return Deletion::kDeleted;
  }
  // The gateway added mail, or made the file anew, since it was read.
  return RenameUnlessTaken(claim, path, kPlace) == RenameResult::kTaken
             ? Deletion::kChangedAndClaimed
             : Deletion::kChanged;
}

void PrepareHoldFolder(const Text& hold_folder, bool test_run) {
  for (const Text& folder : {ParentFolderOf(hold_folder), hold_folder}) {
    if (folder.empty()) continue;
    if (!test_run) {
      MakeDirectoryIfMissing(folder, kHoldPlace);
      continue;
    }
    // A test run makes nothing: a name in the way is what making it meets.
    const Text name = folder.substr(0, folder.size() - 1);
    const std::optional<FileStatus> status = NameStatus(name);
    if (status && status->kind != FileKind::kDirectory) {
      FailRunOnFile(kFailurePathNotFound, kHoldPlace, folder, ENOTDIR);
    }
  }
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
