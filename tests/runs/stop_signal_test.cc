// A stop signal while a spool file is answered, where the outbound
// directory takes links and where it does not (a notice then has its own
// name while it is written): the unfinished notice goes and the file's
// answer is taken back, with the line that says it is kept, while the
// answer of the file before it stands; the run ends with the signal's exit
// code. A signal during the deletion waits for its end.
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

// ANN's one message, answered before BOB's.
const std::string kAnnSpool =
    "From c@c.example Mon Jan  2 09:00:00 1995\r\nFrom: <c@c.example>\r\n\r\nbody\r\n";

constexpr char kSecondNotice[] = " Creating NDN to: b@b.example\n";
constexpr char kNotAnswered[] = "SPOOL/BOB not answered; kept for the next run\n";

// The log record of ANN's notice, at the fake clock's time.
constexpr char kAnnRecord[] =
    "Sat, 1 Jan 00 0:05:09\r\n"
    " MAILSIFT: incoming mail to ANN was returned\r\n"
    " (Notice sent to c@c.example)\r\n"
    "\r\n";

void BuildBobSite(FakePlatform& fake, bool links) {
  Build({.except = "ANN\r\nBOB\r\n", .password = "alice:x:Sysop:\r\n", .log_name = "LOG"}, fake);
  fake.AddFile("SPOOL/ANN", kAnnSpool);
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

const struct SignalCase {
  const char* what;
  StopSignal signal;
  int exit_code;
  const char* shown;  // what the stop shows on the console
} kSignals[] = {
    {"Ctrl-C", StopSignal::kInterrupt, 255, "^C\n"},
    {"SIGTERM", StopSignal::kTerminate, 143, "\n"},
    {"SIGHUP", StopSignal::kHangUp, 129, "\n"},
};

TEST(StopSignalTest, SignalWhileANoticeIsWrittenTakesTheFilesAnswerBack) {
  for (const bool links : {true, false}) {
    FakePlatform reference;
    BuildBobSite(reference, links);
    ASSERT_EQ(RunMailsift({"/KEEP"}, reference), 0);
    const std::string ann_notice = reference.FileBytes("OUT/$NDN0001");
    ASSERT_FALSE(ann_notice.empty());
    for (const SignalCase& c : kSignals) {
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
      const std::string end =
          "SPOOL/ANN deleted\n"
          "scanning SPOOL/BOB\n"
          "Processing email to excluded user BOB@bbs.example.com\n"
          " Creating NDN to: a@a.example\n" +
          std::string(kSecondNotice) + kNotAnswered + c.shown;
      ASSERT_GE(console.size(), end.size());
      EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
      EXPECT_EQ(fake.standard_output(), "");
      EXPECT_EQ(FilesIn(fake, "OUT/"),
                (std::map<std::string, std::string>{{"OUT/$NDN0001", ann_notice}}));
      EXPECT_EQ(fake.FileBytes("LOG"), kAnnRecord);
      EXPECT_EQ(FilesIn(fake, "SPOOL/"),
                (std::map<std::string, std::string>{{"SPOOL/BOB", kBobSpool}}));
    }
  }
}

// A signal that comes once the file is claimed: the removal and its
// " deleted" line come first, the answer stands, and the run ends there.
TEST(StopSignalTest, SignalDuringTheDeletionTakesEffectAfterIt) {
  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    FaultPlatform faults(fake);
    BuildBobSite(fake, true);
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kRename && path == "SPOOL/BOB.$MS") fake.Signal(c.signal);
    };
    EXPECT_EQ(RunMailsift({}, faults), c.exit_code);
    const std::string& console = fake.console();
    const std::string end =
        " Creating NDN to: b@b.example\nSPOOL/BOB deleted\n" + std::string(c.shown);
    ASSERT_GE(console.size(), end.size());
    EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
    EXPECT_EQ(FilesIn(fake, "SPOOL/"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(FilesIn(fake, "OUT/").size(), 3u);
    EXPECT_EQ(fake.FileBytes("LOG").size(), 3 * std::string(kAnnRecord).size());
  }
}

}  // namespace
}  // namespace mailsift::testing
