#include "support/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/exit_codes.h"
#include "support/testing/fake_platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

// Gives at most `threads` threads, then none.
class CountedThreads final : public PlatformWrapper {
 public:
  CountedThreads(Platform& target, int threads) : PlatformWrapper(target), left_(threads) {}
  std::unique_ptr<PlatformThread> StartThread(std::function<void()> body, int* error) override {
    if (left_ == 0) {
      *error = EAGAIN;
      return nullptr;
    }
    --left_;
    return PlatformWrapper::StartThread(std::move(body), error);
  }

 private:
  int left_;
};

class WorkerPoolTest : public ::testing::Test {
 protected:
  WorkerPoolTest() { ResetConsole(); }
  FakePlatform fake_;
  ScopedPlatform scoped_{fake_};
};

// Each job's result, or what it threw, comes to its wait; the workers a job
// is given stay within the pool's.
TEST_F(WorkerPoolTest, WaitsGiveEachJobsOutcome) {
  for (const int threads : {0, 1, 3}) {
    CountedThreads counted(fake_, threads);
    ScopedPlatform scoped(counted);
    WorkerPool pool(3);
    std::vector<int> results(20, 0);
    std::vector<WorkerPool::Ticket> tickets;
    for (int i = 0; i < 20; ++i) {
      tickets.push_back(pool.Submit([&results, &pool, i](const WorkerPool::Job& job) {
        ASSERT_LT(job.worker, pool.workers());
        if (i == 7) throw std::runtime_error("seven");
        results[static_cast<std::size_t>(i)] = i * i;
      }));
    }
    for (int i = 0; i < 20; ++i) {
      if (i == 7) {
        EXPECT_THROW(pool.Wait(tickets[7]), std::runtime_error) << threads << " threads";
      } else {
        pool.Wait(tickets[static_cast<std::size_t>(i)]);
        EXPECT_EQ(results[static_cast<std::size_t>(i)], i * i) << threads << " threads";
      }
    }
    EXPECT_EQ(pool.has_threads(), threads > 0);
  }
}

// With no thread, a job runs in the wait for it, on this thread, which is
// told so; a job never waited for never runs.
TEST_F(WorkerPoolTest, WithoutThreadsJobsRunInTheirWaits) {
  CountedThreads counted(fake_, 0);
  ScopedPlatform scoped(counted);
  WorkerPool pool(2);
  bool ran_here = false;
  bool other_ran = false;
  const WorkerPool::Ticket other = pool.Submit([&](const WorkerPool::Job&) { other_ran = true; });
  const WorkerPool::Ticket mine = pool.Submit([&](const WorkerPool::Job& job) {
    ran_here = job.on_run_thread && job.cancel_flag() == nullptr;
  });
  pool.Wait(mine);
  EXPECT_TRUE(ran_here);
  pool.Abandon(other);
  EXPECT_FALSE(other_ran);
}

// A stop signal while a wait waits goes on up at once; the job is cancelled
// when its ticket is abandoned, and the pool waits for it as it goes.
TEST_F(WorkerPoolTest, StopSignalEndsTheWaitAndTheJobIsCancelled) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_cancel{false};
  {
    WorkerPool pool(1);
    const WorkerPool::Ticket ticket = pool.Submit([&](const WorkerPool::Job& job) {
      started.store(true);
      while (!job.cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_cancel.store(true);
    });
    while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fake_.Signal(StopSignal::kTerminate);
    testing::ExpectStop(kExitTerminated, false, [&] { pool.Wait(ticket); });
    pool.Abandon(ticket);
    EXPECT_TRUE(saw_cancel.load());
  }
}

// The pool's end cancels the jobs still running and drops those queued.
TEST_F(WorkerPoolTest, EndCancelsWhatIsLeft) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 5; ++i) {
      pool.Submit([&](const WorkerPool::Job& job) {
        ++ran;
        while (!job.cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    }
    while (ran.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace mailsift
