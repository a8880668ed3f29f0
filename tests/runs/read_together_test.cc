// Whole runs on the in-memory platform with screened spool files large
// enough to be read together, each on a thread of its own, before their
// turn: a file that fails to open or to read stops the run in its turn, as
// if it had been read then, after every file before it was answered.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>

#include "run/run_driver.h"
#include "screen/spool_scan.h"
#include "support/testing/fake_platform.h"
#include "support/testing/platform_wrapper.h"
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
// screened), with C failing as `what` says.
Outcome RunSite(FailingSpoolFile::What what) {
  FakePlatform fake;
  Build(StandardSite("A\r\nB\r\nC\r\nD\r\n", "sysop:x:Sysop:\r\nbx:x:Bx:\r\n", "MAILSIFT.LOG"),
        fake);
  for (const std::string user : {"A", "B", "BX", "C", "D"}) {
    fake.AddFile("SPOOL/" + user, LargeSpoolFile(user));
  }
  FailingSpoolFile failing(fake, what);
  Outcome outcome;
  outcome.exit_code = RunMailsift({}, failing);
  outcome.console = fake.console();
  outcome.standard_output = fake.standard_output();
  outcome.files = fake.Files();
  return outcome;
}

TEST(ReadTogetherTest, FailureOfAFileReadBeforeItsTurnComesInItsTurn) {
  const Outcome whole = RunSite(FailingSpoolFile::What::kNothing);
  ASSERT_EQ(whole.exit_code, 0) << whole.console;
  for (const char* user : {"A", "B", "C", "D"}) {
    EXPECT_EQ(whole.files.count(std::string("SPOOL/") + user), 0u) << user << " was not deleted";
  }
  // Where the console of the whole run reaches C's turn.
  const std::size_t c_turn = whole.console.find("scanning SPOOL/C");
  ASSERT_NE(c_turn, std::string::npos) << whole.console;

  struct Case {
    FailingSpoolFile::What what;
    int exit_code;  // the failure's number
    const char* message;
    const char* diagnostic;
  };
  for (const Case& c :
       {Case{FailingSpoolFile::What::kOpen, 5, "Runtime error 005 at 0001:00A4.\r\n",
             "mailsift: cannot open \"SPOOL/C\": Permission denied"},
        Case{FailingSpoolFile::What::kRead, 162, "Runtime error 162 at 0001:0132.\r\n",
             "mailsift: cannot read \"SPOOL/C\": Input/output error"}}) {
    SCOPED_TRACE(c.message);
    const Outcome failed = RunSite(c.what);
    EXPECT_EQ(failed.exit_code, c.exit_code);
    EXPECT_EQ(failed.standard_output, c.message);
    // All up to C's turn as in the whole run, then the failure.
    EXPECT_EQ(failed.console.substr(0, c_turn), whole.console.substr(0, c_turn));
    EXPECT_NE(failed.console.find(c.diagnostic, c_turn), std::string::npos) << failed.console;
    // A and B answered and deleted; C and D kept whole for the next run.
    for (const auto& [path, bytes] : failed.files) {
      if (path.rfind("OUT/", 0) == 0 || path == "MAILSIFT.LOG") {
        EXPECT_EQ(whole.files.at(path).substr(0, bytes.size()), bytes) << path;
      }
    }
    EXPECT_EQ(failed.files.count("SPOOL/A") + failed.files.count("SPOOL/B"), 0u);
    EXPECT_EQ(failed.files.at("SPOOL/C"), LargeSpoolFile("C"));
    EXPECT_EQ(failed.files.at("SPOOL/D"), LargeSpoolFile("D"));
  }
}

}  // namespace
}  // namespace mailsift::testing
