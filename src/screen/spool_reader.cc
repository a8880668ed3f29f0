#include "screen/spool_reader.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/stop.h"

namespace mailsift {
namespace {

// Spool files read in their turn go through a buffer this large: bigger
// blocks than the gateway's 4096 bytes cost no more memory worth counting
// and save calls.
constexpr std::size_t kSpoolBufferSize = 1024 * 1024;

// Files opened ahead are at most so many (they hold their handles until
// their turn), those not yet answered come to about so many bytes of spool
// file at most, and the look for them goes at most so many entries on.
constexpr std::size_t kMostAhead = 15;
constexpr std::int64_t kMostBytesAhead = std::int64_t{64} << 20;
constexpr std::size_t kMostEntriesLookedAt = 4096;

// The handles the run still opens of its own once files are first opened
// ahead (a notice, a look at a name, the directory of a notice); those
// opened ahead take at most a quarter of the rest.
constexpr std::size_t kHandlesForTheRun = 8;

// Called with a reading's exception in flight: returns when the reading
// ran out of memory or file handles, which on a thread is no failure of its
// file (it is read again in its turn); else the exception goes on up.
void RethrowUnlessOutOfRoom() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return;
  } catch (const RunStop& stop) {
    if (stop.is_failure &&
        (stop.exit_code == kFailureOutOfMemory || stop.exit_code == kFailureTooManyOpenFiles)) {
      return;
    }
    if (stop.is_failure) CheckInterrupt();  // a stop signal may be what cut it short
    throw;
  }
}

}  // namespace

struct SpoolReader::Ahead {
  FileHandle file;
  std::int64_t text_end = 0;
  SpoolContent content;
  WorkerPool::Ticket ticket;
};

SpoolReader::SpoolReader(SpoolListing& listing, ScreenedEntry screened, const ReadingPlan& plan)
    : listing_(listing), screened_(std::move(screened)), plan_(plan) {}

SpoolReader::~SpoolReader() {
  // Every reading on a thread ends before the files and contents it uses.
  pool_.reset();
}

bool SpoolReader::OpenInTurn(const Text& path) {
  in_turn_ahead_.reset();
  if (TakeAhead(path)) return true;
  if (!in_turn_.OpenUnlessAbsent(path, OpenMode::kRead, FailurePlace::kOpenForReading)) {
    return false;
  }
  if (in_turn_.status().kind == FileKind::kRegular) return true;
  in_turn_.Close();
  return false;
}

// Takes the file of this turn when it was opened ahead and is still as it
// was then; else its reading is left, and the turn opens the file itself.
bool SpoolReader::TakeAhead(const Text& path) {
  const auto found = ahead_.find(listing_.given() - 1);
  if (found == ahead_.end()) return false;
  std::unique_ptr<Ahead> ahead = std::move(found->second);
  ahead_.erase(found);
  bytes_ahead_ -= ahead->file.status().size;
  if (SameFileSince(ahead->file.status(), path)) {
    in_turn_ahead_ = std::move(ahead);
    return true;
  }
  pool_->Abandon(ahead->ticket);
  return false;
}

const FileStatus& SpoolReader::opened() const {
  return in_turn_ahead_ != nullptr ? in_turn_ahead_->file.status() : in_turn_.status();
}

void SpoolReader::PassOver() {
  if (in_turn_ahead_ != nullptr) {
    pool_->Abandon(in_turn_ahead_->ticket);
    in_turn_ahead_.reset();
    return;
  }
  in_turn_.Close();
}

void SpoolReader::ReadInTurn(SpoolContent* content) {
  content->opened = opened();
  if (in_turn_ahead_ != nullptr) {
    ReadAheadInTurn(content);
    in_turn_ahead_->file.Close();
    in_turn_ahead_.reset();
    return;
  }
  const std::int64_t size = in_turn_.status().size;
  const bool in_parts = ReadsInParts(size, plan_.parts);
  if ((in_parts || size >= plan_.read_ahead_from) && ReadsWithThreads() &&
      (in_parts || MostAhead() > 0)) {
    ReadOnPool(content);
  } else {
    ReadHere(in_turn_, content);
  }
  in_turn_.Close();
}

void SpoolReader::ReadHere(const FileHandle& file, SpoolContent* content) {
  content->batches.Release();
  content->counts = MessageCounts{};
  reader_.Start(file, kSpoolBufferSize);
  ReadSpoolMessages(reader_, content->batches, content->counts);
}

// Reads the file in its turn on the pool: in parts, or whole while the
// screened files after it are opened and read ahead.
void SpoolReader::ReadOnPool(SpoolContent* content) {
  try {
    if (ReadsInParts(in_turn_.status().size, plan_.parts)) {
      ReadInParts(in_turn_, *pool_, plan_.parts, content->batches, content->counts);
      return;
    }
    const std::int64_t text_end = TextEndOf(in_turn_);
    SpoolContent own;
    TicketGroup reading(*pool_);
    reading.Submit([this, &own, text_end](const WorkerPool::Job& job) {
      LineReader& reader = worker_readers_[job.worker];
      reader.StartRange(in_turn_, 0, text_end, plan_.parts.buffer_bytes, job.cancel_flag());
      ReadSpoolMessages(reader, own.batches, own.counts);
    });
    TopUp();
    reading.WaitAll();
    content->batches = std::move(own.batches);
    content->counts = own.counts;
  } catch (...) {
    RethrowUnlessOutOfRoom();
    ReadHere(in_turn_, content);
  }
}

void SpoolReader::ReadAheadInTurn(SpoolContent* content) {
  Ahead& ahead = *in_turn_ahead_;
  TopUp();
  try {
    pool_->Wait(ahead.ticket);
  } catch (...) {
    RethrowUnlessOutOfRoom();
    ReadHere(ahead.file, &ahead.content);
  }
  content->batches = std::move(ahead.content.batches);
  content->counts = ahead.content.counts;
}

bool SpoolReader::ReadsWithThreads() {
  if (pool_ != nullptr) return true;
  if (threads_checked_) return false;
  threads_checked_ = true;
  const unsigned threads = std::min(plan_.most_threads, CurrentPlatform().UsableProcessors());
  if (threads < 2) return false;
  pool_ = std::make_unique<WorkerPool>(threads);
  worker_readers_ = std::vector<LineReader>(pool_->workers());
  return true;
}

// How many files may be held open ahead of their turn: none where a held
// file keeps the gateway from removing it and making it anew under its
// name, else a quarter of the handles the run leaves free.
std::size_t SpoolReader::MostAhead() {
  if (!most_ahead_known_) {
    most_ahead_known_ = true;
    Platform& platform = CurrentPlatform();
    const std::size_t free = platform.HeldFilesLeaveTheirNames() ? platform.FreeFileHandles() : 0;
    most_ahead_ =
        free > kHandlesForTheRun ? std::min(kMostAhead, (free - kHandlesForTheRun) / 4) : 0;
  }
  return most_ahead_;
}

// Opens more of the screened files coming and has them read on the pool,
// up to the limits. Running out of memory here only ends the opening ahead.
void SpoolReader::TopUp() {
  if (pool_ == nullptr || !pool_->has_threads()) return;
  const std::size_t most = MostAhead();
  looked_at_ = std::max(looked_at_, listing_.given());
  try {
    for (; looked_at_ < listing_.given() + kMostEntriesLookedAt && ahead_.size() < most &&
           bytes_ahead_ < kMostBytesAhead && !out_of_handles_;
         ++looked_at_) {
      const DirEntry* const coming = listing_.Coming(looked_at_ - listing_.given());
      if (coming == nullptr) return;
      if (MayHoldMail(*coming) && screened_(*coming)) {
        OpenAhead(looked_at_, listing_.PathOf(*coming));
      }
    }
  } catch (const std::bad_alloc&) {
    out_of_handles_ = true;
  }
}

// Opens the file of turn `turn` and has it read on the pool. A file that is
// gone, cannot be opened or looked at, is no file or is read in parts is
// left for its turn, which does all as if nothing had been done before. A
// stop signal ends the run now.
void SpoolReader::OpenAhead(std::size_t turn, const Text& path) {
  auto ahead = std::make_unique<Ahead>();
  try {
    if (!ahead->file.OpenUnlessAbsent(path, OpenMode::kRead, FailurePlace::kOpenForReading)) {
      return;
    }
  } catch (const RunStop& stop) {
    if (!stop.is_failure) throw;
    out_of_handles_ = stop.exit_code == kFailureTooManyOpenFiles;
    return;
  }
  const FileStatus& status = ahead->file.status();
  int error = 0;
  if (status.kind != FileKind::kRegular || ReadsInParts(status.size, plan_.parts) ||
      !FindTextEnd(ahead->file, &ahead->text_end, &error)) {
    return;
  }
  Ahead& read = *ahead;
  const auto kept = ahead_.emplace(turn, std::move(ahead)).first;
  try {
    read.ticket = pool_->Submit([this, &read](const WorkerPool::Job& job) {
      LineReader& reader = worker_readers_[job.worker];
      reader.StartRange(read.file, 0, read.text_end, plan_.parts.buffer_bytes, job.cancel_flag());
      ReadSpoolMessages(reader, read.content.batches, read.content.counts);
    });
  } catch (const std::bad_alloc&) {
    ahead_.erase(kept);
    throw;
  }
  bytes_ahead_ += read.file.status().size;
}

}  // namespace mailsift
