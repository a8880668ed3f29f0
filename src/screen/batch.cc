#include "screen/batch.h"

#include <algorithm>
#include <cstdint>

#include "support/failure_numbers.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {

std::size_t BatchList::FoldedHash::operator()(std::string_view address) const {
  // FNV-1a over the bytes with a to z upper-cased.
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : address) {
    hash ^= static_cast<unsigned char>(UpperLetter(c));
    hash *= 1099511628211u;
  }
  return static_cast<std::size_t>(hash);
}

bool BatchList::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperLetter(a[i]) != UpperLetter(b[i])) return false;
  }
  return true;
}

void BatchList::Add(std::unique_ptr<Batch> batch) {
  if (!addresses_.insert(batch->ReturnAddress).second) return;
  batches_.push_back(std::move(batch));
  in_order_ = false;
}

const Batch& BatchList::ItemAt(std::size_t position) const {
  if (position >= batches_.size()) FailRun(kFailureListIndex, FailurePlace::kListIndex);
  PutInOrder();
  return *batches_[position];
}

void BatchList::PutInOrder() const {
  if (in_order_) return;
  std::sort(batches_.begin(), batches_.end(), [](const auto& a, const auto& b) {
    return CompareNoCase(a->ReturnAddress, b->ReturnAddress) < 0;
  });
  in_order_ = true;
}

void BatchList::Release() {
  addresses_.clear();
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
