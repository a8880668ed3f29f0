// Work done beside the run's own thread (the reading of spool files), on
// threads the platform gives, and the one way the run waits for it: a wait
// takes the stop signals meanwhile, so that no thread holds a stop up.
#ifndef MAILSIFT_SUPPORT_WORKER_POOL_H_
#define MAILSIFT_SUPPORT_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "support/platform.h"

namespace mailsift {

class WorkerPool {
  struct JobState;  // what a job is, and how far it got

 public:
  // What a job is given. Each worker runs one job at a time, so a job may use
  // what its caller keeps for that worker. On a thread of the pool a job
  // takes no stop signal and ends early once `cancelled` is set; on the run's
  // own thread (a job its Wait runs) it takes the stop signals as any work
  // there does.
  struct Job {
    unsigned worker;
    bool on_run_thread;
    const std::atomic<bool>& cancelled;

    // What a reading started for the job looks at to end early: nothing on
    // the run's own thread, which takes the stop signals instead.
    const std::atomic<bool>* cancel_flag() const { return on_run_thread ? nullptr : &cancelled; }
  };
  using Work = std::function<void(const Job&)>;

  // A job handed to the pool; what it threw goes to the one that waits.
  class Ticket {
   public:
    Ticket() = default;
    bool valid() const { return state_ != nullptr; }

   private:
    friend class WorkerPool;
    explicit Ticket(std::shared_ptr<JobState> state) : state_(std::move(state)) {}
    std::shared_ptr<JobState> state_;
  };

  // Runs jobs on up to `most_threads` threads, started as jobs come while
  // the platform gives them.
  explicit WorkerPool(unsigned most_threads);
  // Cancels every job not done and waits for the threads to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `work`; urgent work goes before the work queued. Running out of
  // memory here throws std::bad_alloc, and nothing is queued.
  Ticket Submit(Work work, bool urgent = false);

  // Waits until the ticket's job is done, then rethrows what it threw. A job
  // that no thread has taken yet is run here, on the run's own thread. It
  // looks for a stop signal first and, while it waits, every 20 ms; a stop
  // goes on up, and the job is left to the pool.
  void Wait(const Ticket& ticket);

  // Cancels the ticket's job and waits for its end without taking a stop
  // signal; what it threw is dropped. For work left behind.
  void Abandon(const Ticket& ticket) noexcept;

  // The workers a job may be given: the threads, and the run's own thread
  // last.
  unsigned workers() const { return most_threads_ + 1; }

  // Whether any thread runs jobs; false before the first job, and when the
  // platform gave none.
  bool has_threads() const;

 private:
  void StartThreadIfIdle();
  void RunOnThread(unsigned worker);
  void MarkDone(JobState& state);
  // Takes `state` out of the queue if no thread took it; true when it did.
  bool TakeQueued(const std::shared_ptr<JobState>& state);

  const unsigned most_threads_;
  mutable std::mutex mutex_;
  std::condition_variable work_;  // a job was queued, or the pool closes
  std::condition_variable done_;  // a job is done
  std::deque<std::shared_ptr<JobState>> queued_;
  std::vector<std::shared_ptr<JobState>> running_;  // by worker, null when idle
  unsigned idle_ = 0;                               // threads started and not running a job
  bool closing_ = false;
  bool may_start_ = true;  // false once the platform gave no thread
  std::vector<std::unique_ptr<PlatformThread>> threads_;
};

// Jobs of one piece of work, waited for in the order they were added. Those
// not waited for when the group goes are abandoned, so that no job outlives
// what it works on, however the work is left.
class TicketGroup {
 public:
  explicit TicketGroup(WorkerPool& pool) : pool_(pool) {}
  ~TicketGroup() {
    for (; next_ < tickets_.size(); ++next_) pool_.Abandon(tickets_[next_]);
  }
  TicketGroup(const TicketGroup&) = delete;
  TicketGroup& operator=(const TicketGroup&) = delete;

  // Submits `work` to the pool as one job of the group.
  void Submit(WorkerPool::Work work) {
    tickets_.reserve(tickets_.size() + 1);
    tickets_.push_back(pool_.Submit(std::move(work)));
  }
  // Waits for every job, in order; the first that threw stops the wait.
  void WaitAll() {
    for (; next_ < tickets_.size(); ++next_) pool_.Wait(tickets_[next_]);
  }

 private:
  WorkerPool& pool_;
  std::vector<WorkerPool::Ticket> tickets_;
  std::size_t next_ = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_WORKER_POOL_H_
