// A batch: one notice still to be written, for every message of a spool
// file that shares its return address.
#ifndef MAILSIFT_SCREEN_BATCH_H_
#define MAILSIFT_SCREEN_BATCH_H_

#include <memory>

#include "support/name_set.h"
#include "support/text.h"

namespace mailsift {

// What the notice needs of the first message with this return address.
struct Batch {
  Text ReturnAddress;
  Text DateText;
  LineList HeaderLines;
};

struct BatchKey {
  static std::string_view Key(const Batch& batch) { return batch.ReturnAddress; }
};

// The batches of one spool file, in ascending return address with the case
// of a to z ignored, no two with equal addresses.
class BatchList : public SortedSet<Batch, BatchKey> {
 public:
  BatchList() : SortedSet(CompareNoCase) {}
};

// Makes a batch that takes over `header_lines`.
std::unique_ptr<Batch> MakeBatch(std::string_view return_address, std::string_view date_text,
                                 LineList&& header_lines);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_BATCH_H_
