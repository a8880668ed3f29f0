// A stop signal while a notice is written, where the outbound directory
// takes links and where it does not (the notice then has its own name while
// it is written): the unfinished notice goes, everything already closed
// stays, and the run ends with the signal's exit code.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run/run_driver.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

using Op = FaultPlatform::Op;

// Two messages, answered first a@a.example, then b@b.example.
const std::string kBobSpool =
    "From b@b.example Mon Jan  2 10:00:00 1995\r\n"
    "From: <b@b.example>\r\n"
    "\r\n"
    "first body\r\n"
    "From a@a.example Tue Jan  3 11:00:00 1995\r\n"
    "From: <a@a.example>\r\n"
    "\r\n"
    "second body\r\n";

constexpr char kSecondNotice[] = " Creating NDN to: b@b.example\n";

// The log record of the first notice, at the fake clock's time.
constexpr char kFirstRecord[] =
    "Sat, 1 Jan 00 0:05:09\r\n"
    " MAILSIFT: incoming mail to BOB was returned\r\n"
    " (Notice sent to a@a.example)\r\n"
    "\r\n";

void BuildBobSite(FakePlatform& fake, bool links) {
  Build(StandardSite("BOB\r\n", "alice:x:Sysop:\r\n", "LOG"), fake);
  fake.AddFile("SPOOL/BOB", kBobSpool);
  fake.set_links_supported(links);
}

// The files under `directory` on `fake`.
std::map<std::string, std::string> FilesIn(const FakePlatform& fake, const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : fake.Files()) {
    if (path.rfind(directory, 0) == 0) files[path] = bytes;
  }
  return files;
}

TEST(StopSignalTest, SignalWhileANoticeIsWrittenRemovesOnlyThatNotice) {
  struct Case {
    const char* what;
    StopSignal signal;
    int exit_code;
    std::string console_end;
  };
  const Case cases[] = {
      {"Ctrl-C", StopSignal::kInterrupt, 255, std::string(kSecondNotice) + "^C\n"},
      {"SIGTERM", StopSignal::kTerminate, 143, std::string(kSecondNotice) + "\n"},
      {"SIGHUP", StopSignal::kHangUp, 129, std::string(kSecondNotice) + "\n"},
  };
  for (const bool links : {true, false}) {
    FakePlatform reference;
    BuildBobSite(reference, links);
    ASSERT_EQ(RunMailsift({"/KEEP"}, reference), 0);
    const std::string first_notice = reference.FileBytes("OUT/$NDN0001");
    ASSERT_FALSE(first_notice.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (links ? ", links" : ", no links"));
      FakePlatform fake;
      FaultPlatform faults(fake);
      BuildBobSite(fake, links);
      // The signal comes as the second notice's bytes go to its file.
      faults.before_operation = [&](Op op, const std::string& path) {
        if (op == Op::kWrite && path.rfind("OUT/", 0) == 0 &&
            fake.console().find(kSecondNotice) != std::string::npos) {
          fake.Signal(c.signal);
        }
      };
      EXPECT_EQ(RunMailsift({}, faults), c.exit_code);
      const std::string& console = fake.console();
      ASSERT_GE(console.size(), c.console_end.size());
      EXPECT_EQ(console.substr(console.size() - c.console_end.size()), c.console_end) << console;
      EXPECT_EQ(fake.standard_output(), "");
      EXPECT_EQ(FilesIn(fake, "OUT/"),
                (std::map<std::string, std::string>{{"OUT/$NDN0001", first_notice}}));
      EXPECT_EQ(fake.FileBytes("LOG"), kFirstRecord);
      EXPECT_EQ(fake.FileBytes("SPOOL/BOB"), kBobSpool);
    }
  }
}

}  // namespace
}  // namespace mailsift::testing
