// Whole runs with screened spool files large enough to be opened and read
// on threads before their turn: a file that fails to open or to read stops
// the run in its turn, after every file before it was answered, and a file
// that changed after it was opened is taken as it is in its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run/run_driver.h"
#include "screen/spool_reader.h"
#include "support/platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/scratch_platform.h"
#include "support/testing/system_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

// A spool file of over ReadingPlan{}.read_ahead_from bytes whose messages come from
// senders of its own.
std::string LargeSpoolFile(const std::string& user) {
  std::string bytes;
  for (int i = 0; bytes.size() < static_cast<std::size_t>(ReadingPlan{}.read_ahead_from) + 1000;
       ++i) {
    const std::string sender = user + std::to_string(i % 3) + "@mail.example";
    bytes += "From " + sender + " Mon Jan  2 10:00:00 1995\r\nFrom: " + sender + "\r\nDate: day " +
             std::to_string(i) + "\r\n\r\n" + std::string(2000, 'x') + "\r\n";
  }
  return bytes;
}

constexpr char kLateMessage[] = "From late@mail.example Mon Jan  2 11:00:00 1995\r\n\r\nLate.\r\n";

// What befalls one user's spool file.
enum class Trouble { kNone, kOpenFails, kReadFails, kRemoved, kAppended, kReplaced };

// Fails the opening of the troubled file or each read of it; or, when the
// run removes the file answered before it (claimed under its name and
// ".$MS"; by then the troubled file was opened and read before its turn),
// removes, grows or replaces it.
class TroubledSpoolFile final : public PlatformWrapper {
 public:
  TroubledSpoolFile(ScratchPlatform& scratch, Trouble trouble, std::string path,
                    std::string path_before)
      : PlatformWrapper(static_cast<Platform&>(scratch)),  // not a copy of its wrapper
        scratch_(scratch),
        trouble_(trouble),
        path_(std::move(path)),
        path_before_(std::move(path_before)) {}

  int Open(const std::string& path, OpenMode mode, int* error) override {
    if (path == path_ && trouble_ == Trouble::kOpenFails) {
      *error = EACCES;
      return -1;
    }
    const int handle = PlatformWrapper::Open(path, mode, error);
    if (path == path_) troubled_handle_ = handle;
    return handle;
  }
  // Called on other threads too.
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (handle == troubled_handle_ && trouble_ == Trouble::kReadFails) {
      *error = EIO;
      return -1;
    }
    return PlatformWrapper::ReadAt(handle, offset, data, size, error);
  }
  long Read(int handle, char* data, std::size_t size, int* error) override {
    if (handle == troubled_handle_ && trouble_ == Trouble::kReadFails) {
      *error = EIO;
      return -1;
    }
    return PlatformWrapper::Read(handle, data, size, error);
  }
  bool Remove(const std::string& path, int* error) override {
    if (!PlatformWrapper::Remove(path, error)) return false;
    if (path != path_before_ + ".$MS") return true;
    int ignored = 0;
    switch (trouble_) {
      case Trouble::kRemoved: PlatformWrapper::Remove(path_, &ignored); break;
      case Trouble::kAppended:
        scratch_.AddFile(path_, scratch_.FileBytes(path_) + kLateMessage);
        break;
      case Trouble::kReplaced: {
        const std::string bytes = scratch_.FileBytes(path_);
        PlatformWrapper::Remove(path_, &ignored);
        scratch_.AddFile(path_, bytes);
        break;
      }
      default: break;
    }
    return true;
  }

 private:
  ScratchPlatform& scratch_;
  Trouble trouble_;
  std::string path_;
  std::string path_before_;
  std::atomic<int> troubled_handle_{-1};
};

struct Outcome {
  int exit_code = -1;
  std::string console;
  std::string standard_output;
  std::map<std::string, std::string> files;

  bool operator==(const Outcome&) const = default;
};

// What the process may have: threads, file handles, processors, memory on
// its reading threads; and a stop signal that comes once a reading thread
// reads. Counts the threads started and the spool files held open at once.
struct Limits {
  bool threads = true;
  std::size_t free_handles = static_cast<std::size_t>(-1);
  unsigned processors = 8;
  bool memory_on_threads = true;
  bool stop_while_threads_read = false;
};

class LimitedPlatform final : public PlatformWrapper {
 public:
  LimitedPlatform(ScratchPlatform& scratch, const Limits& limits)
      : PlatformWrapper(static_cast<Platform&>(scratch)),  // not a copy of its wrapper
        limits_(limits),
        run_thread_(std::this_thread::get_id()) {}

  std::unique_ptr<PlatformThread> StartThread(std::function<void()> body, int* error) override {
    ++threads_started_;
    if (limits_.threads) return PlatformWrapper::StartThread(std::move(body), error);
    *error = EAGAIN;
    return nullptr;
  }
  std::size_t FreeFileHandles() override {
    return std::min(limits_.free_handles, PlatformWrapper::FreeFileHandles());
  }
  unsigned UsableProcessors() override { return limits_.processors; }
  // Called on reading threads too.
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (std::this_thread::get_id() != run_thread_) {
      if (limits_.stop_while_threads_read) stop_.store(true);
      if (!limits_.memory_on_threads) {
        *error = ENOMEM;
        return -1;
      }
    }
    return PlatformWrapper::ReadAt(handle, offset, data, size, error);
  }
  StopSignal TakeStopSignal() override {
    if (stop_.exchange(false)) return StopSignal::kTerminate;
    return PlatformWrapper::TakeStopSignal();
  }
  int Open(const std::string& path, OpenMode mode, int* error) override {
    const int handle = PlatformWrapper::Open(path, mode, error);
    if (handle >= 0 && path.find("SPOOL/") != std::string::npos) {
      spool_handles_.insert(handle);
      most_spool_handles_ = std::max(most_spool_handles_, spool_handles_.size());
    }
    return handle;
  }
  bool Close(int handle, int* error) override {
    spool_handles_.erase(handle);
    return PlatformWrapper::Close(handle, error);
  }

  int threads_started() const { return threads_started_; }
  std::size_t most_spool_handles() const { return most_spool_handles_; }

 private:
  const Limits limits_;
  const std::thread::id run_thread_;
  std::atomic<bool> stop_{false};
  int threads_started_ = 0;
  std::set<int> spool_handles_;  // opened and closed on the run's own thread
  std::size_t most_spool_handles_ = 0;
};

// A, B, C and D screened (and BX passed over, which is not screened), on the
// disk, in a scratch directory, whose order the run follows: the threads
// read while the run writes notices.
class ReadTogetherSite {
 public:
  ReadTogetherSite() : system_(NewSystemPlatform()), scratch_(*system_) {
    SiteLayout site{.except = "A\r\nB\r\nC\r\nD\r\n",
                    .password = "sysop:x:Sysop:\r\nbx:x:Bx:\r\n",
                    .log_name = "MAILSIFT.LOG"};
    for (const std::string name : {"A", "B", "BX", "C", "D"}) {
      site.files["SPOOL/" + name] = LargeSpoolFile(name);
    }
    Build(site, scratch_);
  }

  ScratchPlatform& scratch() { return scratch_; }

  // A run on `platform`, which wraps the scratch platform.
  Outcome Run(Platform& platform) {
    Outcome outcome;
    outcome.exit_code = RunMailsift({}, platform);
    outcome.console = scratch_.console();
    outcome.standard_output = scratch_.standard_output();
    outcome.files = scratch_.Files();
    return outcome;
  }

 private:
  const std::unique_ptr<Platform> system_;
  ScratchPlatform scratch_;
};

// The site run with `user`'s file troubled as `trouble` says, and
// `user_before`'s answered before it.
Outcome RunSite(Trouble trouble = Trouble::kNone, const std::string& user = "",
                const std::string& user_before = "") {
  ReadTogetherSite site;
  TroubledSpoolFile troubled(site.scratch(), trouble, "SPOOL/" + user, "SPOOL/" + user_before);
  return site.Run(troubled);
}

// The site run with `limits`; the platform tells what the run took of it.
Outcome RunLimited(const Limits& limits, int* threads_started = nullptr,
                   std::size_t* most_spool_handles = nullptr) {
  ReadTogetherSite site;
  LimitedPlatform limited(site.scratch(), limits);
  const Outcome outcome = site.Run(limited);
  if (threads_started != nullptr) *threads_started = limited.threads_started();
  if (most_spool_handles != nullptr) *most_spool_handles = limited.most_spool_handles();
  return outcome;
}

std::size_t NoticeCount(const Outcome& outcome) {
  std::size_t notices = 0;
  for (const auto& [path, bytes] : outcome.files) {
    if (path.rfind("OUT/", 0) == 0) ++notices;
  }
  return notices;
}

// The screened users whose files the console shows answered, in its order.
std::vector<std::string> AnsweredInOrder(const std::string& console) {
  std::vector<std::string> users;
  const std::string processing = "Processing email to excluded user ";
  for (std::size_t at = console.find(processing); at != std::string::npos;
       at = console.find(processing, at + 1)) {
    const std::size_t user = at + processing.size();
    users.push_back(console.substr(user, console.find('@', user) - user));
  }
  return users;
}

// The users in the order the run answers them, without trouble.
std::vector<std::string> AnswerOrder() {
  const Outcome whole = RunSite();
  EXPECT_EQ(whole.exit_code, 0) << whole.console;
  return AnsweredInOrder(whole.console);
}

TEST(ReadTogetherTest, FailureOfAFileReadBeforeItsTurnComesInItsTurn) {
  const std::vector<std::string> order = AnswerOrder();
  ASSERT_EQ(order.size(), 4u);
  // The second file in the run's order is opened and read before its turn
  // (where a held file leaves its name).
  const std::string& user = order[1];
  const std::string path = "SPOOL/" + user;
  struct Case {
    Trouble trouble;
    int exit_code;  // the failure's number
    std::string message;
    std::string diagnostic;
  };
  const Case cases[] = {
      {Trouble::kOpenFails, 5, "Runtime error 005 at 0001:00A4.\r\n",
       "scanning " + path + "\nmailsift: cannot open \"" + path + "\": Permission denied\n"},
      {Trouble::kReadFails, 162, "Runtime error 162 at 0001:0132.\r\n",
       "scanning " + path + "\nmailsift: cannot read \"" + path + "\": Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome failed = RunSite(c.trouble, user);
    EXPECT_EQ(failed.exit_code, c.exit_code);
    EXPECT_EQ(failed.standard_output, c.message);
    // The first file answered and deleted, then the failure in the second's
    // turn; the second and the ones after it kept whole for the next run.
    EXPECT_EQ(AnsweredInOrder(failed.console), std::vector<std::string>{order[0]})
        << failed.console;
    EXPECT_TRUE(failed.console.ends_with(c.diagnostic)) << failed.console;
    EXPECT_EQ(failed.files.count("SPOOL/" + order[0]), 0u);
    for (std::size_t i = 1; i < order.size(); ++i) {
      EXPECT_EQ(failed.files.at("SPOOL/" + order[i]), LargeSpoolFile(order[i])) << order[i];
    }
    // Three notices for the file answered, each with its log record.
    EXPECT_EQ(NoticeCount(failed), 3u);
    EXPECT_EQ(SplitLines(failed.files.at("MAILSIFT.LOG")).size(), 4 * 3u);
  }
}

TEST(ReadTogetherTest, FileChangedAfterItWasOpenedIsTakenAsItIsInItsTurn) {
  const std::vector<std::string> order = AnswerOrder();
  ASSERT_EQ(order.size(), 4u);
  struct Case {
    Trouble trouble;
    bool answered;        // the troubled file is answered in its turn
    std::size_t notices;  // in all
  };
  // The second file changes when the first is deleted: gone, it is passed
  // over; grown, its new message is answered too; replaced, it is read anew.
  for (const Case& c : {Case{Trouble::kRemoved, false, 9}, Case{Trouble::kAppended, true, 13},
                        Case{Trouble::kReplaced, true, 12}}) {
    SCOPED_TRACE(static_cast<int>(c.trouble));
    const Outcome changed = RunSite(c.trouble, order[1], order[0]);
    EXPECT_EQ(changed.exit_code, 0) << changed.console;
    std::vector<std::string> answered = order;
    if (!c.answered) answered.erase(answered.begin() + 1);
    EXPECT_EQ(AnsweredInOrder(changed.console), answered) << changed.console;
    EXPECT_EQ(changed.console.find("changed while it was read"), std::string::npos)
        << changed.console;
    for (const std::string& user : order) EXPECT_EQ(changed.files.count("SPOOL/" + user), 0u);
    EXPECT_EQ(NoticeCount(changed), c.notices);
  }
}

// Without threads, with one processor, with handles or memory running short:
// the run writes what it writes with all it may have, and what it did not
// get it never took.
TEST(ReadTogetherTest, WhateverTheProcessMayHaveTheRunIsTheSame) {
  // Where a held file keeps its name, no file is opened ahead and files of
  // this size are read in their turn.
  const bool reads_ahead = NewSystemPlatform()->HeldFilesLeaveTheirNames();
  int threads = 0;
  std::size_t most_open = 0;
  const Outcome plain = RunLimited(Limits{.processors = 1}, &threads, &most_open);
  ASSERT_EQ(plain.exit_code, 0) << plain.console;
  EXPECT_EQ(threads, 0) << "one processor, no thread";
  EXPECT_EQ(most_open, 1u) << "each file opened in its turn";

  const Outcome full = RunLimited(Limits{}, &threads, &most_open);
  EXPECT_EQ(full, plain);
  if (reads_ahead) {
    EXPECT_GE(threads, 1);
    EXPECT_GT(most_open, 1u) << "files opened ahead";
  }

  EXPECT_EQ(RunLimited(Limits{.threads = false}, &threads, &most_open), plain);
  if (reads_ahead) {
    EXPECT_GE(threads, 1) << "a thread was asked for";
  }
  EXPECT_EQ(most_open, 1u) << "nothing opened ahead without a thread to read it";

  // Eight handles are left to the run; a quarter of the rest goes ahead.
  EXPECT_EQ(RunLimited(Limits{.free_handles = 11}, &threads, &most_open), plain);
  EXPECT_EQ(most_open, 1u);
  EXPECT_EQ(RunLimited(Limits{.free_handles = 16}, &threads, &most_open), plain);
  EXPECT_EQ(most_open, reads_ahead ? 3u : 1u) << "the file in its turn and two ahead";

  EXPECT_EQ(RunLimited(Limits{.memory_on_threads = false}), plain)
      << "each reading that ran out of memory on a thread is done again in its turn";
}

// A stop signal that comes while the threads read is taken on the run's own
// thread at once, and the threads are waited for: nothing is left half done.
TEST(ReadTogetherTest, StopWhileThreadsReadEndsTheRun) {
  if (!NewSystemPlatform()->HeldFilesLeaveTheirNames()) {
    GTEST_SKIP() << "files of this size are read in their turn where no file is opened ahead";
  }
  const Outcome stopped = RunLimited(Limits{.stop_while_threads_read = true});
  EXPECT_EQ(stopped.exit_code, 143) << stopped.console;
  EXPECT_EQ(stopped.standard_output, "");
  for (const std::string name : {"A", "B", "BX", "C", "D"}) {
    const auto kept = stopped.files.find("SPOOL/" + name);
    if (kept != stopped.files.end()) {
      EXPECT_EQ(kept->second, LargeSpoolFile(name)) << name;
    }
  }
}

}  // namespace
}  // namespace mailsift::testing
