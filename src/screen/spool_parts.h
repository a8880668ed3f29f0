// Reading a large spool file in parts, on the threads of a worker pool.
//
// A part may begin right after any empty line: whatever came before it, a
// body goes on there (an empty line ends a header, and within a body it is
// one more body line), so the part reads alone from there as the whole file
// would read on, and the parts' batches and counts taken in file order are
// those of the whole file. Each part but the first begins behind the first
// empty line from a fixed share of the file on.
#ifndef MAILSIFT_SCREEN_SPOOL_PARTS_H_
#define MAILSIFT_SCREEN_SPOOL_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/file_handle.h"
#include "support/worker_pool.h"

namespace mailsift {

// How a large spool file is shared out.
struct PartPlan {
  // A text of less than two shares of this size is not read in parts.
  std::int64_t share_bytes;
  // Each part's reader has a buffer of this size.
  std::size_t buffer_bytes;
};

// Whether a text of `text_bytes` is read in parts under `plan`.
bool ReadsInParts(std::int64_t text_bytes, const PartPlan& plan);

// Reads the regular file `file`, open and not read yet, as ReadSpoolMessages
// reads it whole, in parts on `pool`: the batches go to `batches`, the
// counts to `counts`. A failure in a part stops the run as the whole read
// would have where it met it; while the parts are read, this thread takes
// the stop signals.
void ReadInParts(const FileHandle& file, WorkerPool& pool, const PartPlan& plan, BatchList& batches,
                 MessageCounts& counts);

// The batches that the parts of one spool file, read at once on several
// threads, make between them: for each return address (a to z folded) the
// batch of the first part that has one, so that no more than about one
// batch per address is held at a time. Safe from any thread.
class SharedBatches {
 public:
  // Whether a batch that part number `part` (parts are numbered in file
  // order) makes for the address `key`, upper-cased, would be kept now.
  bool Wants(const Text& key, std::size_t part);

  // Keeps `batch` for `key` unless a part before `part` has one for it; a
  // batch of a later part gives way.
  void Offer(const Text& key, std::size_t part, std::unique_ptr<Batch> batch);

  // Moves the batches of the parts up to `last_part` into `batches`.
  void MoveInto(BatchList& batches, std::size_t last_part);

 private:
  struct Held {
    std::size_t part;
    std::unique_ptr<Batch> batch;
  };
  std::mutex mutex_;
  std::unordered_map<Text, Held> held_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_PARTS_H_
