// The reading stage of the scan: the content of each screened spool file,
// in its turn.
//
// Most files are read whole on the run's own thread. A large one is read in
// parts on a pool of threads (spool_parts.h). From a screened file of
// kReadAheadFrom on, the screened files listed after it are opened and read
// on the pool before their turn, while the files before them are answered.
// Whatever was done before a turn, the turn gets what reading its file then
// would have given: a file opened ahead counts only while it is still as it
// was opened, a failure comes in its file's turn, and a reading on a thread
// that ran out of memory or file handles is done again in its turn.
#ifndef MAILSIFT_SCREEN_SPOOL_READER_H_
#define MAILSIFT_SCREEN_SPOOL_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "screen/batch.h"
#include "screen/header_reader.h"
#include "screen/spool_listing.h"
#include "screen/spool_parts.h"
#include "support/file_handle.h"
#include "support/line_reader.h"
#include "support/worker_pool.h"

namespace mailsift {

// How spool files are read, by their size.
struct ReadingPlan {
  // A screened file of this size or more is read with the screened files
  // listed after it; smaller ones are read sooner than threads would start.
  std::int64_t read_ahead_from = 256 * 1024;
  // Files of at least two shares are read in parts (spool_parts.h).
  PartPlan parts{std::int64_t{16} << 20, 256 * 1024};
  // At most this many threads, and no more than the processors the process
  // may use; fewer than 2 reads every file in its turn.
  unsigned most_threads = 8;
};

// What reading a screened spool file gave.
struct SpoolContent {
  BatchList batches;
  MessageCounts counts;
  FileStatus opened;  // the file as it was when it was opened
};

// Whether a listed entry is a screened spool file.
using ScreenedEntry = std::function<bool(const DirEntry& entry)>;

class SpoolReader {
 public:
  // Reads the files of `listing`, which must outlive this; `screened` tells
  // which of the entries to come are read ahead.
  SpoolReader(SpoolListing& listing, ScreenedEntry screened, const ReadingPlan& plan = {});
  // Cancels the readings not yet done and waits for the threads.
  ~SpoolReader();
  SpoolReader(const SpoolReader&) = delete;
  SpoolReader& operator=(const SpoolReader&) = delete;

  // Opens `path`, the file of the entry the listing gave last, in its turn.
  // False, with nothing open, for a file gone since the listing (the gateway
  // took it) or one that is no regular file. A failure stops the run.
  bool OpenInTurn(const Text& path);

  // What the file in its turn was when it was opened.
  const FileStatus& opened() const;

  // Closes the file in its turn unread.
  void PassOver();

  // Reads the file in its turn whole and closes it. A failure to read it
  // stops the run here, after every file before it was answered.
  void ReadInTurn(SpoolContent* content);

 private:
  struct Ahead;  // a file opened and read before its turn

  bool TakeAhead(const Text& path);
  bool ReadsWithThreads();
  void ReadHere(const FileHandle& file, SpoolContent* content);
  void ReadOnPool(SpoolContent* content);
  void ReadAheadInTurn(SpoolContent* content);
  void TopUp();
  std::size_t MostAhead();
  void OpenAhead(std::size_t turn, const Text& path);

  SpoolListing& listing_;
  const ScreenedEntry screened_;
  const ReadingPlan plan_;
  // The file in its turn: opened then, or before.
  FileHandle in_turn_;
  std::unique_ptr<Ahead> in_turn_ahead_;
  LineReader reader_;  // its buffer serves every file read in its turn
  // Files opened ahead, by turn, and what they hold.
  std::map<std::size_t, std::unique_ptr<Ahead>> ahead_;
  std::size_t looked_at_ = 0;  // the turn behind the last entry looked at ahead
  std::int64_t bytes_ahead_ = 0;
  bool out_of_handles_ = false;
  std::size_t most_ahead_ = 0;
  bool most_ahead_known_ = false;
  bool threads_checked_ = false;
  // The readers of the pool's workers, each kept from one file to the next.
  std::vector<LineReader> worker_readers_;
  // Made when first needed; its threads end before anything they use goes.
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_READER_H_
