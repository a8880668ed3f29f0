#include "screen/spool_listing.h"

#include <string_view>
#include <utility>

namespace mailsift {
namespace {

constexpr std::string_view kSpoolPattern = "*.";

}  // namespace

SpoolListing::SpoolListing(const Text& spool_dir) : directory_(spool_dir) {}

bool SpoolListing::Next(DirEntry* entry) {
  if (coming_.empty() && !ListOne()) return false;
  *entry = std::move(coming_.front());
  coming_.pop_front();
  ++given_;
  return true;
}

const DirEntry* SpoolListing::Coming(std::size_t i) {
  while (coming_.size() <= i) {
    if (!ListOne()) return nullptr;
  }
  return &coming_[i];
}

bool SpoolListing::ListOne() {
  if (ended_) return false;
  DirEntry entry;
  const bool found = started_ ? search_.NextEntry(&entry)
                              : search_.SearchDirectory(directory_ + Text(kSpoolPattern), &entry);
  started_ = true;
  ended_ = !found;
  if (found) coming_.push_back(std::move(entry));
  return found;
}

bool MayHoldMail(const DirEntry& entry) {
  return entry.kind == EntryKind::kFile || entry.kind == EntryKind::kUnknown;
}

}  // namespace mailsift
