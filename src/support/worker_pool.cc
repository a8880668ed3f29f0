#include "support/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "support/console.h"

namespace mailsift {
namespace {

// How often a wait looks for a stop signal.
constexpr std::chrono::milliseconds kStopPoll{20};

}  // namespace

struct WorkerPool::JobState {
  Work work;
  std::atomic<bool> cancelled{false};
  // Under the pool's lock: a worker took the job, and it is over.
  bool taken = false;
  bool done = false;
  std::exception_ptr thrown;
};

WorkerPool::WorkerPool(unsigned most_threads)
    : most_threads_(most_threads), running_(most_threads) {
  // Made room for now, so that keeping a thread once it runs cannot fail.
  threads_.reserve(most_threads);
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    for (const std::shared_ptr<JobState>& state : queued_) {
      state->cancelled.store(true);
      state->done = true;
    }
    queued_.clear();
    for (const std::shared_ptr<JobState>& state : running_) {
      if (state != nullptr) state->cancelled.store(true);
    }
  }
  work_.notify_all();
  for (const std::unique_ptr<PlatformThread>& thread : threads_) thread->Join();
}

WorkerPool::Ticket WorkerPool::Submit(Work work, bool urgent) {
  auto state = std::make_shared<JobState>();
  state->work = std::move(work);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (urgent) {
      queued_.push_front(state);
    } else {
      queued_.push_back(state);
    }
    StartThreadIfIdle();
  }
  work_.notify_one();
  return Ticket(std::move(state));
}

// With the lock held: one more thread when the queue holds more jobs than
// idle threads can take, unless the platform gave none before.
void WorkerPool::StartThreadIfIdle() {
  if (idle_ >= queued_.size() || !may_start_ || threads_.size() >= most_threads_) return;
  const auto worker = static_cast<unsigned>(threads_.size());
  int error = 0;
  std::unique_ptr<PlatformThread> thread =
      CurrentPlatform().StartThread([this, worker] { RunOnThread(worker); }, &error);
  if (thread == nullptr) {
    may_start_ = false;  // the threads there are do the work, or the waits do
    return;
  }
  ++idle_;
  threads_.push_back(std::move(thread));
}

void WorkerPool::RunOnThread(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return closing_ || !queued_.empty(); });
    if (closing_) return;
    std::shared_ptr<JobState> state = std::move(queued_.front());
    queued_.pop_front();
    state->taken = true;
    --idle_;
    running_[worker] = state;
    lock.unlock();
    try {
      state->work(Job{worker, false, state->cancelled});
    } catch (...) {
      state->thrown = std::current_exception();
    }
    lock.lock();
    running_[worker] = nullptr;
    state->work = nullptr;
    state->done = true;
    ++idle_;
    done_.notify_all();
  }
}

bool WorkerPool::TakeQueued(const std::shared_ptr<JobState>& state) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (state->taken || state->done) return false;
  queued_.erase(std::find(queued_.begin(), queued_.end(), state));
  state->taken = true;
  return true;
}

void WorkerPool::MarkDone(JobState& state) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state.work = nullptr;
    state.done = true;
  }
  done_.notify_all();
}

void WorkerPool::Wait(const Ticket& ticket) {
  JobState& state = *ticket.state_;
  // A stop signal is taken at least once, as a read on this thread would.
  CheckInterrupt();
  if (TakeQueued(ticket.state_)) {
    // Done whatever it throws: a stop goes on up from here.
    struct DoneOnExit {
      WorkerPool& pool;
      JobState& state;
      ~DoneOnExit() { pool.MarkDone(state); }
    } done{*this, state};
    state.work(Job{most_threads_, true, state.cancelled});
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_.wait_for(lock, kStopPoll, [&state] { return state.done; })) {
    lock.unlock();
    CheckInterrupt();
    lock.lock();
  }
  if (state.thrown) std::rethrow_exception(state.thrown);
}

void WorkerPool::Abandon(const Ticket& ticket) noexcept {
  JobState& state = *ticket.state_;
  state.cancelled.store(true);
  if (TakeQueued(ticket.state_)) {
    MarkDone(state);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&state] { return state.done; });
}

bool WorkerPool::has_threads() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !threads_.empty();
}

}  // namespace mailsift
