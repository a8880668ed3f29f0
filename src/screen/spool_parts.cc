#include "screen/spool_parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/console.h"
#include "support/line_reader.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

// The search for where a part begins reads a few lines as a rule.
constexpr std::size_t kSearchBufferSize = 16 * 1024;

// Where a part may begin near `from`: behind the first empty line that
// begins in [from, before) of `file`'s text, which ends at `text_end`; a
// line begins where the reader finds one, behind a line end. -1 when there
// is none or when reading fails (the part before then reads on, and meets
// the failure in its turn). A stop signal goes on up.
std::int64_t PartStartNear(const FileHandle& file, std::int64_t from, std::int64_t before,
                           std::int64_t text_end, const WorkerPool::Job& job) {
  LineReader search;
  try {
    // From one byte back: a line end there makes `from` a line's start.
    search.StartRange(file, from - 1, std::min(before + 1, text_end), kSearchBufferSize,
                      job.cancel_flag());
    search.ReadLineView();  // what is left of the line that byte is in
    while (!search.AtEndOfFile() && search.LineStartOffset() < before) {
      if (search.ReadLineView().empty()) return search.LineStartOffset();
    }
  } catch (const RunStop& stop) {
    if (!stop.is_failure) throw;
  } catch (const ReadCancelled&) {
  } catch (const std::bad_alloc&) {
  }
  return -1;
}

// Batches for one part: the first message of each address in the part
// offers one, unless a part before it has one already.
class PartTaker final : public BatchTaker {
 public:
  PartTaker(SharedBatches& shared, std::size_t part) : shared_(shared), part_(part) {}

  bool Wants(const Text& address) override {
    key_ = UpperCased(address);
    return offered_.insert(key_).second && shared_.Wants(key_, part_);
  }
  void Take(std::unique_ptr<Batch> batch) override { shared_.Offer(key_, part_, std::move(batch)); }

 private:
  SharedBatches& shared_;
  const std::size_t part_;
  Text key_;                          // of the address Wants was asked last
  std::unordered_set<Text> offered_;  // addresses, upper-cased, settled for this part
};

// What one part gave, but for its batches.
struct PartReading {
  MessageCounts counts;
  std::exception_ptr failure;  // the failure it met, rethrown in its turn
};

// Reads part `index` of `file`, [begin, end), into `part` and `shared`. A
// failure is kept for its turn; a stop signal goes on up.
void ReadPart(const FileHandle& file, std::size_t index, std::int64_t begin, std::int64_t end,
              std::size_t buffer_bytes, SharedBatches& shared, PartReading& part,
              const WorkerPool::Job& job) {
  try {
    LineReader reader;
    reader.StartRange(file, begin, end, buffer_bytes, job.cancel_flag());
    PartTaker taker(shared, index);
    ReadSpoolMessages(reader, index > 0, taker, part.counts);
  } catch (const ReadCancelled&) {
  } catch (const RunStop& stop) {
    if (!stop.is_failure) throw;
    part.failure = std::current_exception();
  } catch (const std::bad_alloc&) {
    part.failure = std::current_exception();
  }
}

// Where the parts of a text of `text_end` bytes begin: at 0, and behind the
// first empty line from each share on that has one.
std::vector<std::int64_t> PartStarts(const FileHandle& file, std::int64_t text_end,
                                     WorkerPool& pool, const PartPlan& plan) {
  const auto shares =
      static_cast<std::size_t>(std::max<std::int64_t>(1, text_end / plan.share_bytes));
  const std::int64_t share = text_end / static_cast<std::int64_t>(shares);
  std::vector<std::int64_t> found(shares, -1);
  found[0] = 0;
  {
    TicketGroup searches(pool);
    for (std::size_t i = 1; i < shares; ++i) {
      const std::int64_t from = static_cast<std::int64_t>(i) * share;
      const std::int64_t before = i + 1 < shares ? from + share : text_end;
      searches.Submit([&file, &found, i, from, before, text_end](const WorkerPool::Job& job) {
        found[i] = PartStartNear(file, from, before, text_end, job);
      });
    }
    searches.WaitAll();
  }
  std::vector<std::int64_t> starts;
  for (const std::int64_t start : found) {
    if (start >= 0 && (starts.empty() || start > starts.back())) starts.push_back(start);
  }
  return starts;
}

}  // namespace

bool ReadsInParts(std::int64_t text_bytes, const PartPlan& plan) {
  return plan.share_bytes > 0 && text_bytes / plan.share_bytes >= 2;
}

void ReadInParts(const FileHandle& file, WorkerPool& pool, const PartPlan& plan, BatchList& batches,
                 MessageCounts& counts) {
  const std::int64_t text_end = TextEndOf(file);
  const std::vector<std::int64_t> starts = PartStarts(file, text_end, pool, plan);
  SharedBatches shared;
  std::vector<PartReading> parts(starts.size());
  {
    TicketGroup readings(pool);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::int64_t end = i + 1 < starts.size() ? starts[i + 1] : text_end;
      readings.Submit([&, i, end](const WorkerPool::Job& job) {
        ReadPart(file, i, starts[i], end, plan.buffer_bytes, shared, parts[i], job);
      });
    }
    readings.WaitAll();
  }
  // In file order: a failure stops the run where the whole read would have.
  for (const PartReading& part : parts) {
    if (part.failure) {
      CheckInterrupt();  // a stop signal may be what cut the read short
      std::rethrow_exception(part.failure);
    }
    counts += part.counts;
  }
  shared.MoveInto(batches, parts.size());
}

bool SharedBatches::Wants(const Text& key, std::size_t part) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto held = held_.find(key);
  return held == held_.end() || part < held->second.part;
}

void SharedBatches::Offer(const Text& key, std::size_t part, std::unique_ptr<Batch> batch) {
  std::unique_ptr<Batch> dropped;  // freed once the lock is let go
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto [held, added] = held_.try_emplace(key, Held{part, nullptr});
  if (added || part < held->second.part) {
    dropped = std::move(held->second.batch);
    held->second = Held{part, std::move(batch)};
  } else {
    dropped = std::move(batch);
  }
}

void SharedBatches::MoveInto(BatchList& batches, std::size_t last_part) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [key, held] : held_) {
    if (held.part <= last_part) batches.Add(std::move(held.batch));
  }
  held_.clear();
}

}  // namespace mailsift
