// A batch: one notice still to be written, for every message of a spool
// file that shares its return address.
#ifndef MAILSIFT_SCREEN_BATCH_H_
#define MAILSIFT_SCREEN_BATCH_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/name_set.h"
#include "support/text.h"

namespace mailsift {

// What the notice needs of the first message with this return address.
struct Batch {
  Text ReturnAddress;
  Text DateText;
  LineList HeaderLines;
};

// The batches of one spool file, in ascending return address with the case
// of a to z ignored (CompareNoCase), no two with equal addresses. Look-ups
// go through a hash of the addresses; the order is made once, when the
// batches are first read after an addition.
class BatchList {
 public:
  BatchList() = default;
  BatchList(const BatchList&) = delete;
  BatchList& operator=(const BatchList&) = delete;

  // Whether a batch's address equals `address`, a to z folded.
  bool Contains(std::string_view address) const { return addresses_.contains(address); }

  // Takes the batch in, unless one with an equal address is there: then the
  // list keeps its own and the new one is dropped.
  void Add(std::unique_ptr<Batch> batch);

  std::size_t Size() const { return batches_.size(); }

  // In list order; stops with 213 for a position outside the list.
  const Batch& ItemAt(std::size_t position) const;

  // Calls `visit` for every batch in list order.
  template <typename Visitor>
  void Visit(Visitor&& visit) const {
    PutInOrder();
    for (const auto& batch : batches_) visit(*batch);
  }

  // Releases every batch.
  void Release();

 private:
  struct FoldedHash {
    std::size_t operator()(std::string_view address) const;
  };
  struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };

  void PutInOrder() const;

  // Sorted lazily: the order is the list's, however its vector stands.
  mutable std::vector<std::unique_ptr<Batch>> batches_;
  mutable bool in_order_ = true;
  // Views of the batches' own addresses, which never move or change.
  std::unordered_set<std::string_view, FoldedHash, FoldedEqual> addresses_;
};

// Makes a batch that takes over `header_lines`.
std::unique_ptr<Batch> MakeBatch(std::string_view return_address, std::string_view date_text,
                                 LineList&& header_lines);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_BATCH_H_
