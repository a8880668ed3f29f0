// Whole runs with screened spool files large
// enough to be read together, each on a thread of its own, before their
// turn: a file that fails to open or to read stops the run in its turn, as
// if it had been read then, after every file before it was answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "screen/spool_scan.h"
#include "support/platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/scratch_platform.h"
#include "support/testing/system_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

constexpr char kFailing[] = "SPOOL/C";

// A spool file of over kReadTogetherFrom bytes whose messages come from
// senders of its own.
std::string LargeSpoolFile(const std::string& user) {
  std::string bytes;
  for (int i = 0; bytes.size() < static_cast<std::size_t>(kReadTogetherFrom) + 1000; ++i) {
    const std::string sender = user + std::to_string(i % 3) + "@mail.example";
    bytes += "From " + sender + " Mon Jan  2 10:00:00 1995\r\nFrom: " + sender + "\r\nDate: day " +
             std::to_string(i) + "\r\n\r\n" + std::string(2000, 'x') + "\r\n";
  }
  return bytes;
}

// Fails the opening of SPOOL/C, or each read of it, with `error`.
class FailingSpoolFile final : public PlatformWrapper {
 public:
  enum class What { kNothing, kOpen, kRead };
  FailingSpoolFile(Platform& target, What what) : PlatformWrapper(target), what_(what) {}

  int Open(const std::string& path, OpenMode mode, int* error) override {
    if (path == kFailing && what_ == What::kOpen) {
      *error = EACCES;
      return -1;
    }
    const int handle = PlatformWrapper::Open(path, mode, error);
    if (path == kFailing) failing_handle_ = handle;
    return handle;
  }
  // Called on other threads too.
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (handle == failing_handle_ && what_ == What::kRead) {
      *error = EIO;
      return -1;
    }
    return PlatformWrapper::ReadAt(handle, offset, data, size, error);
  }
  long Read(int handle, char* data, std::size_t size, int* error) override {
    if (handle == failing_handle_ && what_ == What::kRead) {
      *error = EIO;
      return -1;
    }
    return PlatformWrapper::Read(handle, data, size, error);
  }

 private:
  What what_;
  std::atomic<int> failing_handle_{-1};
};

struct Outcome {
  int exit_code = -1;
  std::string console;
  std::string standard_output;
  std::map<std::string, std::string> files;
};

// Screens A, B, C and D (and passes over BX, between them, which is not
// screened), with C failing as `what` says. On the disk, in a scratch
// directory: the threads read while the run writes notices.
Outcome RunSite(FailingSpoolFile::What what) {
  const std::unique_ptr<Platform> system = NewSystemPlatform();
  ScratchPlatform scratch(*system);
  const SiteLayout site =
      StandardSite("A\r\nB\r\nC\r\nD\r\n", "sysop:x:Sysop:\r\nbx:x:Bx:\r\n", "MAILSIFT.LOG");
  for (const std::string& directory : site.directories) scratch.AddDirectory(directory);
  for (const auto& [path, bytes] : site.files) scratch.AddFile(path, bytes);
  for (const std::string user : {"A", "B", "BX", "C", "D"}) {
    scratch.AddFile("SPOOL/" + user, LargeSpoolFile(user));
  }
  FailingSpoolFile failing(scratch, what);
  Outcome outcome;
  outcome.exit_code = RunMailsift({}, failing);
  outcome.console = scratch.console();
  outcome.standard_output = scratch.standard_output();
  outcome.files = scratch.Files();
  return outcome;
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

TEST(ReadTogetherTest, FailureOfAFileReadBeforeItsTurnComesInItsTurn) {
  const Outcome whole = RunSite(FailingSpoolFile::What::kNothing);
  ASSERT_EQ(whole.exit_code, 0) << whole.console;
  const std::vector<std::string> order = AnsweredInOrder(whole.console);
  ASSERT_EQ(order.size(), 4u) << whole.console;
  // C's turn comes after a file that has the files behind it read together.
  const auto c_at = std::find(order.begin(), order.end(), "C");
  ASSERT_NE(c_at, order.end());
  ASSERT_NE(c_at, order.begin()) << "C comes first in this directory's order";
  const std::vector<std::string> before_c(order.begin(), c_at);

  struct Case {
    FailingSpoolFile::What what;
    int exit_code;  // the failure's number
    const char* message;
    const char* diagnostic;
  };
  for (const Case& c :
       {Case{FailingSpoolFile::What::kOpen, 5, "Runtime error 005 at 0001:00A4.\r\n",
             "scanning SPOOL/C\nmailsift: cannot open \"SPOOL/C\": Permission denied\n"},
        Case{FailingSpoolFile::What::kRead, 162, "Runtime error 162 at 0001:0132.\r\n",
             "scanning SPOOL/C\nmailsift: cannot read \"SPOOL/C\": Input/output error\n"}}) {
    SCOPED_TRACE(c.message);
    const Outcome failed = RunSite(c.what);
    EXPECT_EQ(failed.exit_code, c.exit_code);
    EXPECT_EQ(failed.standard_output, c.message);
    // Every file before C answered and deleted, then the failure in C's turn.
    EXPECT_EQ(AnsweredInOrder(failed.console), before_c) << failed.console;
    EXPECT_TRUE(failed.console.ends_with(c.diagnostic)) << failed.console;
    for (const std::string& user : order) {
      const bool answered = std::find(before_c.begin(), before_c.end(), user) != before_c.end();
      EXPECT_EQ(failed.files.count("SPOOL/" + user), answered ? 0u : 1u) << user;
    }
    EXPECT_EQ(failed.files.at("SPOOL/C"), LargeSpoolFile("C")) << "C is kept whole";
    // Three notices for each file answered, each with its log record.
    std::size_t notices = 0;
    for (const auto& [path, bytes] : failed.files) {
      if (path.rfind("OUT/", 0) == 0) ++notices;
    }
    EXPECT_EQ(notices, 3 * before_c.size());
    EXPECT_EQ(SplitLines(failed.files.at("MAILSIFT.LOG")).size(), 4 * notices);
  }
}

}  // namespace
}  // namespace mailsift::testing
