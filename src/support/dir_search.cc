#include "support/dir_search.h"

#include <cerrno>

#include "support/console.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

bool MatchesPart(std::string_view part, std::string_view pattern) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || UpperLetter(part[i]) != UpperLetter(p)) return false;
    ++i;
  }
  return i == part.size();
}

EntryKind KindOf(const FileStatus& status) {
  switch (status.kind) {
    case FileKind::kRegular: return EntryKind::kFile;
    case FileKind::kDirectory: return EntryKind::kDirectory;
    case FileKind::kCharacterDevice:
    case FileKind::kOther: return EntryKind::kOther;
  }
  return EntryKind::kOther;
}

// Why a look at a listed name failed: a name that leads nowhere (a dangling
// or looping link, an entry removed since the listing) is no file at all.
EntryKind KindOfFailedLook(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP ? EntryKind::kOther
                                                               : EntryKind::kUnknown;
}

std::pair<std::string_view, std::string_view> SplitAtDot(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool MatchesNamePattern(std::string_view name, std::string_view pattern) {
  if (name.empty() || name.front() == '.') return false;
  // Every name the program hands on takes a backslash for a directory
  // separator, so "X\Y" would open, answer and delete the file Y of a
  // directory X instead of the entry listed.
  if (name.find('\\') != std::string_view::npos) return false;
  const auto [name_base, name_extension] = SplitAtDot(name);
  const auto [pattern_base, pattern_extension] = SplitAtDot(pattern);
  return MatchesPart(name_base, pattern_base) && MatchesPart(name_extension, pattern_extension);
}

bool DirSearch::SearchDirectory(const Text& pattern, DirEntry* entry) {
  CheckInterrupt();
  PathParts parts = SplitPath(NativePath(pattern));
  directory_ = std::move(parts.directory);
  name_pattern_ = std::move(parts.name);
  next_ = 0;
  int error = 0;
  if (!CurrentPlatform().ListDirectory(directory_.empty() ? "." : directory_, &names_, &error)) {
    // Named as the pattern spells it: NativePath changes no byte's place.
    const Text spelled = pattern.substr(0, directory_.size());
    FailFileOperation(error, spelled.empty() ? Text(".") : spelled, FailurePlace::kListDirectory);
  }
  searching_ = true;
  return NextEntry(entry);
}

bool DirSearch::NextEntry(DirEntry* entry) {
  if (!searching_) return false;
  CheckInterrupt();
  Platform& platform = CurrentPlatform();
  while (next_ < names_.size()) {
    const std::string& name = names_[next_++];
    if (!MatchesNamePattern(name, name_pattern_)) continue;
    FileStatus status;
    int error = 0;
    const bool looked = platform.Stat(directory_ + name, &status, &error);
    entry->name = name;
    entry->kind = looked ? KindOf(status) : KindOfFailedLook(error);
    return true;
  }
  searching_ = false;
  names_.clear();
  return false;
}

}  // namespace mailsift
