#include "support/dir_search.h"

#include "support/console.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/platform.h"

namespace mailsift {
namespace {

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesPart(std::string_view part, std::string_view pattern) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || Fold(part[i]) != Fold(p)) return false;
    ++i;
  }
  return i == part.size();
}

std::pair<std::string_view, std::string_view> SplitAtDot(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool MatchesNamePattern(std::string_view name, std::string_view pattern) {
  if (name.empty() || name.front() == '.') return false;
  const auto [name_base, name_extension] = SplitAtDot(name);
  const auto [pattern_base, pattern_extension] = SplitAtDot(pattern);
  return MatchesPart(name_base, pattern_base) && MatchesPart(name_extension, pattern_extension);
}

DirSearch::~DirSearch() { End(); }

void DirSearch::End() {
  if (handle_ >= 0) CurrentPlatform().CloseDirectory(handle_);
  handle_ = -1;
}

bool DirSearch::SearchDirectory(const Text& pattern, std::uint8_t attributes,
                                DirEntry* entry) {
  CheckInterrupt();
  End();
  const std::string path = NativePath(pattern);
  const std::size_t slash = path.rfind('/');
  directory_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name_pattern_ = slash == std::string::npos ? path : path.substr(slash + 1);
  attributes_ = attributes;
  int error = 0;
  handle_ = CurrentPlatform().OpenDirectory(directory_.empty() ? "." : directory_, &error);
  if (handle_ < 0) return false;
  return NextEntry(entry);
}

bool DirSearch::NextEntry(DirEntry* entry) {
  if (handle_ < 0) return false;
  CheckInterrupt();
  Platform& platform = CurrentPlatform();
  std::string name;
  while (platform.ReadDirectory(handle_, &name)) {
    if (!MatchesNamePattern(name, name_pattern_)) continue;
    FileStatus status;
    int error = 0;
    std::uint8_t found = kAttrArchive;
    if (platform.Stat(directory_ + name, &status, &error)) {
      if (status.is_directory) found = kAttrDirectory;
      if (status.read_only) found |= kAttrReadOnly;
    }
    if ((found & kAttrDirectory) != 0 && (attributes_ & kAttrDirectory) == 0) continue;
    entry->name = name;
    entry->attributes = found;
    return true;
  }
  End();
  return false;
}

}  // namespace mailsift
