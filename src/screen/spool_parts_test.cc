#include "screen/spool_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/exit_codes.h"
#include "support/failure_numbers.h"
#include "support/file_handle.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/test_toolkit.h"
#include "support/worker_pool.h"

namespace mailsift {
namespace {

// All that a reading gives, in a form that compares and prints.
struct Reading {
  std::uint32_t messages = 0;
  std::uint32_t unanswered = 0;
  std::vector<std::string> batches;  // address, date and header lines of each

  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << reading.messages << " messages, " << reading.unanswered << " unanswered:";
  for (const std::string& batch : reading.batches) out << " {" << batch << "}";
  return out;
}

// Reads SPOOL/BOB whole, or in parts as `plan` says when there is one, on
// a pool of `threads` threads.
Reading ReadBob(const PartPlan* plan, unsigned threads = 3) {
  FileHandle spool;
  spool.Open("SPOOL/BOB", OpenMode::kRead, FailurePlace::kOpenForReading);
  BatchList batches;
  MessageCounts counts;
  if (plan == nullptr) {
    LineReader reader;
    reader.Start(spool, 4096);
    ReadSpoolMessages(reader, batches, counts);
  } else {
    WorkerPool pool(threads);
    ReadInParts(spool, pool, *plan, batches, counts);
  }
  EXPECT_TRUE(spool.is_open()) << "the reading leaves the file open";
  spool.Close();
  Reading reading;
  reading.messages = counts.read;
  reading.unanswered = counts.unanswered;
  batches.Visit([&](const Batch& batch) {
    std::string shown = batch.ReturnAddress + " | " + batch.DateText;
    batch.HeaderLines.Visit([&](std::string_view line) { (shown += " | ").append(line); });
    reading.batches.push_back(shown);
  });
  return reading;
}

// Files whose parts begin in every kind of place.
const char* const kSpoolFiles[] = {
    // CR LF, LF and lone CR line ends, a LF-CR pair that is two line ends.
    "From a@x.org Mon\r\nFrom: Ann <ann@x.org>\r\nDate: d1\r\n\r\nline\r\rline\n\r\n"
    "From b@y.org Tue\nSubject: s\n\nbody\n\nFrom c@z.org\rErrors-To: e@z.org\r\rlast\r"
    "From d@w.org\n\rFrom: d@w.org\n\r\n",
    // The first message wins, in the spelling it has, wherever the parts
    // begin; later messages from the address make no batch.
    "From A@X.ORG\r\nDate: first\r\n\r\nbody\r\n\r\nFrom a@x.org\r\nDate: second\r\n\r\n"
    "From b@y.org\r\n\r\n\r\nFrom A@x.org\r\nDate: third\r\n\r\n",
    // A message from mail software makes no batch; the next one from the
    // same address does.
    "From <>\r\nFrom: a@x.org\r\n\r\n\r\nFrom a@x.org\r\nReturn-Path: <>\r\n\r\n\r\n"
    "From a@x.org\r\nAuto-Submitted: no\r\nDate: d\r\n\r\n\r\nFrom m@x.org\r\n\r\n",
    // Long lines, cut at 255 bytes; the empty lines in their rest never end
    // a header, since the rest holds no line end.
    "From a@x.org\r\nX-Long: ",
    // A Ctrl-Z in the middle of the file is a byte like any other; the run
    // of them that closes the file is no part of its text.
    "From a@x.org\r\n\r\nbody\r\n\r\nFrom b@y.org\r\n\r\n\r\nFrom c@z.org\r\nDate: \x1a"
    "\r\n\r\nFrom d@w.org\r\nDate: e\x1a\x1a\x1a",
    // No empty line at all: the end of the file ends the header.
    "From a@x.org\r\nFrom: a@x.org\r\nDate: d\r\nSubject: s\r\n",
    // Empty lines from the start, and a last header the end cuts.
    "\r\n\r\n\n\rFrom a@x.org\r\n\r\n\r\nFrom b@y.org\r\nDate: d",
    // Envelope lines in a body start a message only with an address.
    "From a@x.org\r\n\r\nFrom nobody\r\nFrom: x@x.org\r\n\r\nFrom b@y.org\r\n\r\n",
    // An envelope line that ends the file is a message of its own.
    "From a@x.org\r\n\r\nbody\r\n\r\nFrom b@y.org\r\n\r\n\r\nFrom c@z.org Tue",
    // Fields that mark a message, folded and beside the reply tag, and a
    // header the end cuts.
    "From a@x.org\r\nContent-Type: multipart/\r\n report\r\n\r\nbody\r\n\r\n"
    "From b@y.org\r\nAuto-Submitted: auto-replied (in-reply-to: <1@x.org>)\r\n\r\n\r\n"
    "From c@z.org\r\nFrom: c@z.org\r\nContent-Type:\r\n\tmultipart/report",
};

TEST(SpoolPartsTest, PartsGiveWhatTheWholeFileGives) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  for (std::string text : kSpoolFiles) {
    if (text.ends_with("X-Long: ")) {
      text += std::string(300, 'q') + "\r\n\r\n" + std::string(400, '\n') + "\r\n\r\n";
      text += "From b@y.org\r\nSubject: " + std::string(600, 's') + "\r\n\r\n";
    }
    fake.AddFile("SPOOL/BOB", text);
    const Reading whole = ReadBob(nullptr);
    for (std::int64_t share = 1; share <= 24; ++share) {
      for (const std::size_t buffer : {1u, 5u, 4096u}) {
        const PartPlan plan{.share_bytes = share, .buffer_bytes = buffer};
        EXPECT_EQ(ReadBob(&plan), whole)
            << "shares of " << share << ", buffers of " << buffer << ", file: " << text;
      }
    }
  }
}

// A platform that gives no thread: every part is read by the wait for it,
// on the run's own thread.
class NoThreads final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  std::unique_ptr<PlatformThread> StartThread(std::function<void()> /*body*/, int* error) override {
    *error = EAGAIN;
    return nullptr;
  }
};

TEST(SpoolPartsTest, OneShareOneThreadOrNoThreadGivesWhatTheWholeFileGives) {
  FakePlatform fake;
  fake.AddFile("SPOOL/BOB", kSpoolFiles[0]);
  ScopedPlatform scoped(fake);
  const Reading whole = ReadBob(nullptr);
  const PartPlan one_share{.share_bytes = 1000, .buffer_bytes = 64};
  EXPECT_EQ(ReadBob(&one_share), whole);
  const PartPlan small_shares{.share_bytes = 10, .buffer_bytes = 64};
  EXPECT_EQ(ReadBob(&small_shares, 1), whole);
  NoThreads no_threads(fake);
  ScopedPlatform without_threads(no_threads);
  EXPECT_EQ(ReadBob(&small_shares), whole);
}

// Reads of SPOOL/BOB at and past an offset fail with EIO.
class FailingReads final : public PlatformWrapper {
 public:
  FailingReads(Platform& target, std::int64_t from) : PlatformWrapper(target), from_(from) {}
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (offset + static_cast<std::int64_t>(size) > from_) {
      *error = EIO;
      return -1;
    }
    return PlatformWrapper::ReadAt(handle, offset, data, size, error);
  }

 private:
  std::int64_t from_;
};

TEST(SpoolPartsTest, ReadFailureInAPartStopsTheRunAsAWholeReadWould) {
  FakePlatform fake;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "From a" + std::to_string(i) + "@x.org\r\n\r\nbody\r\n";
  fake.AddFile("SPOOL/BOB", text);
  FailingReads failing(fake, static_cast<std::int64_t>(text.size()) / 2);
  ScopedPlatform scoped(failing);
  const PartPlan plan{.share_bytes = 200, .buffer_bytes = 64};
  try {
    ReadBob(&plan, 4);
    ADD_FAILURE() << "the read failure did not stop the run";
  } catch (const RunStop& stop) {
    EXPECT_TRUE(stop.is_failure);
    EXPECT_EQ(stop.exit_code, kFailureGeneral);
    EXPECT_EQ(stop.place, FailurePlace::kReadLine);
    EXPECT_EQ(stop.file, "SPOOL/BOB");
    EXPECT_EQ(stop.system_error, EIO);
  }
}

// SIGTERM comes once a part's thread has begun to read.
class StopWhilePartsAreRead final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    part_read_.store(true);
    return PlatformWrapper::ReadAt(handle, offset, data, size, error);
  }
  StopSignal TakeStopSignal() override {
    if (!part_read_.load() || taken_) return PlatformWrapper::TakeStopSignal();
    taken_ = true;
    return StopSignal::kTerminate;
  }

 private:
  std::atomic<bool> part_read_{false};
  bool taken_ = false;  // looked at on the reading's own thread only
};

TEST(SpoolPartsTest, StopSignalWhileThePartsAreReadEndsTheRead) {
  FakePlatform fake;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "From a" + std::to_string(i) + "@x.org\r\n\r\nbody\r\n";
  fake.AddFile("SPOOL/BOB", text);
  StopWhilePartsAreRead stopping(fake);
  ScopedPlatform scoped(stopping);
  FileHandle spool;
  spool.Open("SPOOL/BOB", OpenMode::kRead, FailurePlace::kOpenForReading);
  BatchList batches;
  MessageCounts counts;
  WorkerPool pool(4);
  const PartPlan plan{.share_bytes = 100, .buffer_bytes = 64};
  testing::ExpectStop(kExitTerminated, false,
                      [&] { ReadInParts(spool, pool, plan, batches, counts); });
}

}  // namespace
}  // namespace mailsift
