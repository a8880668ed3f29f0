#include "screen/batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/text_util.h"

namespace mailsift {

namespace {

// The eight bytes from `at`, as a number.
std::uint64_t Load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of `text` from `at` on, at most eight, as UpperWord gives
// them; missing bytes count as zeros.
std::uint64_t UpperWordAt(std::string_view text, std::size_t at) {
  if (text.size() - at >= 8) return UpperWord(Load8(text.data() + at));
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, text.size() - at);
  return UpperWord(word);
}

// A hash of `address` with a to z upper-cased, so that addresses that are
// equal but for letter case hash alike: eight bytes a step, then the length.
std::uint64_t FoldedHash(std::string_view address) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u;
  for (std::size_t at = 0; at < address.size(); at += 8) {
    hash = (hash ^ UpperWordAt(address, at)) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  return (hash ^ address.size()) * 0xC4CEB9FE1A85EC53u;
}

// Whether the two texts are equal once a to z are upper-cased.
bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (UpperWordAt(a, at) != UpperWordAt(b, at)) return false;
  }
  return true;
}

}  // namespace

std::size_t BatchList::SlotIndex(std::string_view address, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash >> 32) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used() || (slot.hash == hash && FoldedEqual(slot.address, address))) return at;
  }
}

bool BatchList::Contains(std::string_view address) const {
  return !slots_.empty() && slots_[SlotIndex(address, FoldedHash(address))].used();
}

void BatchList::Grow() {
  const std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  for (const Slot& slot : old) {
    if (slot.used()) slots_[SlotIndex(slot.address, slot.hash)] = slot;
  }
}

void BatchList::Add(std::unique_ptr<Batch> batch) {
  if (2 * (batches_.size() + 1) > slots_.size()) Grow();
  const std::string_view address = batch->ReturnAddress;
  const std::uint64_t hash = FoldedHash(address);
  Slot& slot = slots_[SlotIndex(address, hash)];
  if (slot.used()) return;
  slot = Slot{hash, address};
  batches_.push_back(std::move(batch));
  in_order_ = false;
}

void BatchList::PutInOrder() const {
  if (in_order_) return;
  std::sort(batches_.begin(), batches_.end(), [](const auto& a, const auto& b) {
    return CompareNoCase(a->ReturnAddress, b->ReturnAddress) < 0;
  });
  in_order_ = true;
}

void BatchList::Release() {
  slots_.clear();
  batches_.clear();
  in_order_ = true;
}

std::unique_ptr<Batch> MakeBatch(std::string_view return_address, std::string_view date_text,
                                 LineList&& header_lines) {
  auto batch = std::make_unique<Batch>();
  batch->ReturnAddress = return_address;
  batch->DateText = date_text;
  batch->HeaderLines = std::move(header_lines);
  return batch;
}

}  // namespace mailsift
