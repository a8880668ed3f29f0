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
#include <exception>
#include <vector>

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
  // Each part's reader has a buffer of this size: a quarter of the whole
  // file's reader's, and the system copies into it as fast.
  std::size_t buffer_bytes = 256 * 1024;
};

// How many threads `plan` reads with on this processor.
unsigned ReadingThreads(const PartPlan& plan = PartPlan{});

// Reads `spool`, open and not yet read, as ReadSpoolMessages does; a large
// file is read in parts on several threads, while this thread takes the
// stop signals. Leaves `spool` open.
void ReadSpoolFile(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                   std::uint32_t& messages_unanswered, const PartPlan& plan = PartPlan{});

// What reading a whole spool file gave, for a file read before its turn.
struct SpoolReading {
  BatchList batches;
  std::uint32_t messages_read = 0;
  std::uint32_t messages_unanswered = 0;
  std::exception_ptr failure;  // the stop the reading met, to go on at its turn
};

// A spool file, open and not yet read, and where its reading goes.
struct SpoolToRead {
  TextFile* spool;
  SpoolReading* reading;
};

// A reader for each thread that ReadSpoolFilesAtOnce reads with, kept from
// one call to the next, so that their buffers are made once.
class ReaderPool {
 public:
  explicit ReaderPool(const PartPlan& plan = PartPlan{});

 private:
  friend void ReadSpoolFilesAtOnce(const std::vector<SpoolToRead>& files, ReaderPool& pool);
  PartPlan plan_;
  std::vector<TextFile> readers_;
};

// Reads each file whole, as ReadSpoolMessages does, several at once on the
// pool's threads, while this thread takes the stop signals. The files are
// small: each is read as one part. They stay open.
void ReadSpoolFilesAtOnce(const std::vector<SpoolToRead>& files, ReaderPool& pool);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_PARTS_H_
