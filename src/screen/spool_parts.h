// Reading a large spool file in parts, on several threads at once.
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

#include "screen/batch.h"
#include "support/text_file.h"

namespace mailsift {

// How a large spool file is shared out among threads.
struct PartPlan {
  // A file of less than two shares of this size is read whole on the
  // calling thread.
  std::int64_t share_bytes = std::int64_t{16} << 20;
  // At most this many threads; 0 for as many as the processor runs at once,
  // up to 8.
  unsigned threads = 0;
  // Each part's reader has a buffer of this size: eight of them take less
  // memory than the whole file's reader, and the system copies into them as
  // fast.
  std::size_t buffer_bytes = 256 * 1024;
};

// Reads `spool`, open and not yet read, as ReadSpoolMessages does; a large
// file is read in parts on several threads, while this thread takes the
// stop signals. Leaves `spool` open.
void ReadSpoolFile(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                   std::uint32_t& messages_unanswered, const PartPlan& plan = PartPlan{});

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_PARTS_H_
