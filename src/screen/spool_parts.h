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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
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
  bool done = false;           // set by the queue that reads it, under its lock
};

// Spool files read whole, as ReadSpoolMessages reads them, on threads of
// the queue's own, in the order they are added, while the files before
// them are answered on the calling thread. The threads only read, at an
// offset, from files that are open already.
class ReadQueue {
 public:
  explicit ReadQueue(const PartPlan& plan = PartPlan{});
  // Cancels the readings not yet done and waits for the threads: a file
  // and a reading handed to Add must outlive the queue or its Wait for them.
  ~ReadQueue();
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  // Has `spool`, open and not yet read, read whole into `reading`.
  void Add(TextFile& spool, SpoolReading& reading);

  // Waits until `reading` is done, taking the stop signals meanwhile.
  void Wait(const SpoolReading& reading);

 private:
  struct Item {
    TextFile* spool = nullptr;
    SpoolReading* reading = nullptr;
  };
  void Work(unsigned thread);
  void Read(const Item& item, TextFile& reader);

  PartPlan plan_;
  std::mutex mutex_;
  std::condition_variable work_;  // a reading was added, or the queue closes
  std::condition_variable done_;  // a reading is done
  std::deque<Item> waiting_;      // not yet taken by a thread
  bool closing_ = false;
  std::atomic<bool> cancelled_{false};
  // One reader for each thread, kept from one file to the next, so that its
  // buffer is made once.
  std::vector<TextFile> readers_;
  std::vector<std::thread> threads_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_PARTS_H_
