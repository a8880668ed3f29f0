#include "screen/spool_parts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "screen/header_reader.h"
#include "support/console.h"
#include "support/platform.h"

namespace mailsift {
namespace {

constexpr unsigned kMostThreads = 8;
// The search for where a part begins reads a few lines as a rule.
constexpr std::size_t kSearchBufferSize = 16 * 1024;
// How often the waiting thread looks for a stop signal.
constexpr std::chrono::milliseconds kStopPoll{20};

// Runs work(i, thread) for every i in [0, count) on up to `threads`
// threads, numbered from 0, and waits for them, taking the stop signals on
// this thread meanwhile: a stop sets `cancelled`, waits for the threads,
// then goes on up. `work` may look at `cancelled` to end early; what it
// throws goes on up here once the threads have ended. Where no thread can
// be had, the work is done here, with a look for a stop signal before each
// piece.
void RunOnThreads(std::size_t count, unsigned threads, std::atomic<bool>& cancelled,
                  const std::function<void(std::size_t, unsigned)>& work) {
  if (count == 0) return;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = 0;
  std::exception_ptr thrown;  // the first that `work` threw
  const auto take_work = [&](unsigned thread) {
    try {
      for (std::size_t i = next++; i < count && !cancelled.load(); i = next++) work(i, thread);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!thrown) thrown = std::current_exception();
      cancelled.store(true);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };
  std::vector<std::thread> team;
  team.reserve(threads);
  // Declared after the team, so that it goes first: the threads are told to
  // end and waited for however this function is left.
  struct Joiner {
    std::atomic<bool>& cancelled;
    std::vector<std::thread>& team;
    ~Joiner() {
      cancelled.store(true);
      for (std::thread& thread : team) thread.join();
    }
  } joiner{cancelled, team};
  for (unsigned t = 0; t < threads; ++t) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    try {
      team.push_back(StartThreadWithoutStops([&take_work, t] { take_work(t); }));
    } catch (const std::system_error&) {
      const std::lock_guard<std::mutex> lock(mutex);
      --running;
      break;  // the threads there are do the work
    }
  }
  if (team.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      CheckInterrupt();
      work(i, 0);
    }
    return;
  }
  // A stop signal is taken at least once, as a read on this thread would.
  std::unique_lock<std::mutex> lock(mutex);
  do {
    finished.wait_for(lock, kStopPoll, [&running] { return running == 0; });
    lock.unlock();
    CheckInterrupt();
    lock.lock();
  } while (running > 0);
  if (thrown) std::rethrow_exception(thrown);
}

// Where a part may begin near `from`: behind the first empty line that
// begins in [from, before) of the file `spool` reads, a line beginning
// where the reader finds one, behind a line end. -1 when there is none,
// when a Ctrl-Z comes first or when reading fails (the part before then
// reads on, and meets the failure in its turn).
std::int64_t PartStartNear(const TextFile& spool, std::int64_t from, std::int64_t before,
                           std::size_t buffer_size, const std::atomic<bool>& cancelled) {
  TextFile search;
  try {
    // From one byte back: a line end there makes `from` a line's start.
    search.OpenPartOf(spool, from - 1, before + 1, buffer_size, cancelled);
    search.ReadLineView();  // what is left of the line that byte is in
    for (;;) {
      // A Ctrl-Z at a line's start ends the text here.
      if (search.AtEndOfFile() || search.LineStartOffset() >= before) return -1;
      if (search.ReadLineView().empty()) return search.LineStartOffset();
    }
  } catch (...) {
    return -1;  // a failure, no memory, a stop: the part before reads on
  }
}

// What one part gave, but for its batches.
struct PartReading {
  std::uint32_t messages_read = 0;
  std::uint32_t messages_unanswered = 0;
  bool ended_at_mark = false;  // a Ctrl-Z ended the text: nothing behind it counts
  std::exception_ptr failure;  // the stop it met, rethrown in its turn
};

}  // namespace

unsigned ReadingThreads(const PartPlan& plan) {
  if (plan.threads != 0) return plan.threads;
  return std::min(std::thread::hardware_concurrency(), kMostThreads);
}

void ReadSpoolFile(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                   std::uint32_t& messages_unanswered, const PartPlan& plan) {
  const std::int64_t size = spool.Status().size;
  const unsigned threads = ReadingThreads(plan);
  if (threads < 2 || plan.share_bytes <= 0 || size / plan.share_bytes < 2) {
    ReadSpoolMessages(spool, batches, messages_read, messages_unanswered);
    return;
  }
  const auto shares = static_cast<std::size_t>(size / plan.share_bytes);
  const auto share_start = [&](std::size_t share) {
    return static_cast<std::int64_t>(share) * (size / static_cast<std::int64_t>(shares));
  };

  std::atomic<bool> cancelled{false};
  std::vector<std::int64_t> found(shares, -1);
  found[0] = 0;
  RunOnThreads(shares - 1, threads, cancelled, [&](std::size_t i, unsigned /*thread*/) {
    found[i + 1] =
        PartStartNear(spool, share_start(i + 1), i + 2 < shares ? share_start(i + 2) : size,
                      std::min(plan.buffer_bytes, kSearchBufferSize), cancelled);
  });
  std::vector<std::int64_t> starts;
  for (const std::int64_t start : found) {
    if (start >= 0 && (starts.empty() || start > starts.back())) starts.push_back(start);
  }

  cancelled.store(false);
  SharedBatches shared;
  std::vector<PartReading> parts(starts.size());
  // Parts behind one that a Ctrl-Z or a stop ended are read for nothing.
  std::atomic<std::size_t> last_needed{starts.size()};
  RunOnThreads(starts.size(), threads, cancelled, [&](std::size_t i, unsigned /*thread*/) {
    if (i > last_needed.load()) return;
    PartReading& part = parts[i];
    TextFile reader;
    try {
      reader.OpenPartOf(spool, starts[i], i + 1 < starts.size() ? starts[i + 1] : -1,
                        plan.buffer_bytes, cancelled);
      BatchList unused;  // the batches go to `shared`
      ReadSpoolPart(reader, SpoolPart{i, i > 0, &shared}, unused, part.messages_read,
                    part.messages_unanswered);
      part.ended_at_mark = reader.ended_at_mark();
    } catch (const ReadCancelled&) {
      return;
    } catch (...) {
      part.failure = std::current_exception();
    }
    if (part.ended_at_mark || part.failure) {
      std::size_t needed = last_needed.load();
      while (i < needed && !last_needed.compare_exchange_weak(needed, i)) {
      }
    }
  });

  std::size_t last = 0;
  for (; last < parts.size(); ++last) {
    const PartReading& part = parts[last];
    if (part.failure) {
      CheckInterrupt();  // a stop signal may be what cut the read short
      std::rethrow_exception(part.failure);
    }
    messages_read += part.messages_read;
    messages_unanswered += part.messages_unanswered;
    if (part.ended_at_mark) break;
  }
  shared.MoveInto(batches, last);
}

ReadQueue::ReadQueue(const PartPlan& plan)
    : plan_(plan), readers_(std::max(ReadingThreads(plan), 1u)) {
  threads_.reserve(readers_.size());
  for (unsigned t = 0; t < readers_.size(); ++t) {
    try {
      threads_.push_back(StartThreadWithoutStops([this, t] { Work(t); }));
    } catch (const std::system_error&) {
      break;  // the threads there are do the work, or Wait does it
    }
  }
}

ReadQueue::~ReadQueue() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  cancelled_.store(true);
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ReadQueue::Add(TextFile& spool, SpoolReading& reading) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(Item{&spool, &reading});
  }
  work_.notify_one();
}

void ReadQueue::Wait(const SpoolReading& reading) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!reading.done) {
    if (threads_.empty()) {
      // No thread could be had: the files are read here, in turn order.
      const Item item = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      CheckInterrupt();
      Read(item, readers_.front());
      lock.lock();
      continue;
    }
    done_.wait_for(lock, kStopPoll, [&reading] { return reading.done; });
    lock.unlock();
    CheckInterrupt();
    lock.lock();
  }
}

void ReadQueue::Work(unsigned thread) {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (closing_) return;
      item = waiting_.front();
      waiting_.pop_front();
    }
    Read(item, readers_[thread]);
    done_.notify_all();
  }
}

void ReadQueue::Read(const Item& item, TextFile& reader) {
  SpoolReading& reading = *item.reading;
  try {
    reader.OpenPartOf(*item.spool, 0, -1, plan_.buffer_bytes, cancelled_);
    ReadSpoolMessages(reader, reading.batches, reading.messages_read, reading.messages_unanswered);
  } catch (const ReadCancelled&) {
    // The queue is closing: nobody waits for this reading.
  } catch (...) {
    reading.failure = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  reading.done = true;
}

}  // namespace mailsift
