// A batch: one notice still to be written, for every message of a spool
// file that shares its return address.
#ifndef MAILSIFT_SCREEN_BATCH_H_
#define MAILSIFT_SCREEN_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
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
// go through a hash table of the addresses, open and flat: one probe reads
// a slot and, when its hash is the same, the address it names; the order
// is made once, when the batches are first read after an addition.
class BatchList {
 public:
  BatchList() = default;
  BatchList(const BatchList&) = delete;
  BatchList& operator=(const BatchList&) = delete;
  // The addresses the slots name stay where they are: each lives in its
  // batch.
  BatchList(BatchList&&) = default;
  BatchList& operator=(BatchList&&) = default;

  // Whether a batch's address equals `address`, a to z folded.
  bool Contains(std::string_view address) const;

  // Takes the batch in, unless one with an equal address is there: then the
  // list keeps its own and the new one is dropped.
  void Add(std::unique_ptr<Batch> batch);

  std::size_t Size() const { return batches_.size(); }

  // Calls `visit` for every batch in list order.
  template <typename Visitor>
  void Visit(Visitor&& visit) const {
    PutInOrder();
    for (const auto& batch : batches_) visit(*batch);
  }

  // Releases every batch.
  void Release();

 private:
  // A batch's address, seen in the batch (whose address never moves or
  // changes), with its hash; a view of no text at all marks a free slot.
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view address;
    bool used() const { return address.data() != nullptr; }
  };

  // The index of the slot that holds `address`, or of the free slot where
  // it would go.
  std::size_t SlotIndex(std::string_view address, std::uint64_t hash) const;
  void Grow();
  void PutInOrder() const;

  // Sorted lazily: the order is the list's, however its vector stands.
  mutable std::vector<std::unique_ptr<Batch>> batches_;
  mutable bool in_order_ = true;
  // A power of two long, at most half full, so that a probe soon meets a
  // free slot; empty until the first addition.
  std::vector<Slot> slots_;
};

// Makes a batch that takes over `header_lines`.
std::unique_ptr<Batch> MakeBatch(std::string_view return_address, std::string_view date_text,
                                 LineList&& header_lines);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_BATCH_H_
