// One run at a time screens a spool directory: a run that finds it held by
// another stops with exit code 75 before it reads, writes or deletes
// anything more, and two runs started together leave exactly what one run
// leaves.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/system_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

// Holds the lock a run takes on a directory, as another run would: with
// flock on POSIX systems; on Windows, where the lock is a named object of
// the platform's own, through the platform.
class HeldLock {
 public:
#ifdef _WIN32
  explicit HeldLock(const std::string& directory) : platform_(NewSystemPlatform()) {
    int error = 0;
    handle_ = platform_->LockDirectory(directory, &error);
    EXPECT_GE(handle_, 0) << directory << " " << error;
  }
  ~HeldLock() {
    int ignored = 0;
    if (handle_ >= 0) platform_->Close(handle_, &ignored);
  }
#else
  explicit HeldLock(const std::string& directory)
      : handle_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(handle_, 0) << directory;
    EXPECT_EQ(flock(handle_, LOCK_EX | LOCK_NB), 0) << directory;
  }
  ~HeldLock() { close(handle_); }
#endif
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
#ifdef _WIN32
  std::unique_ptr<Platform> platform_;
#endif
  int handle_ = -1;
};

std::string BusyConsole(const std::string& spool_setting) {
  return Banner() + "\a\n** ERROR: spool directory \"" + spool_setting +
         "\" is being screened by another run\n";
}

std::string Message(const std::string& sender, int n) {
  return "From " + sender + " Mon Jan  3 10:00:0" + std::to_string(n % 10) + " 2000\r\n" +
         "From: <" + sender + ">\r\nSubject: note " + std::to_string(n) + "\r\n\r\nHello.\r\n";
}

// A standard site whose SPLITM.CFG names the spool directory `spool` and the
// log MAILSIFT.LOG, with BOB excluded and his mail waiting.
SiteLayout LockSite(const std::string& spool = "SPOOL/") {
  return {.log_name = "MAILSIFT.LOG",
          .spool = spool,
          .files = {{"SPOOL/BOB", Message("ann@x.org", 1)}}};
}

// Whatever the spelling of the setting, the directory it names is the one
// locked, and the message names it as SPLITM.CFG spells it. The run stops
// before EXCEPT is read (here it is missing), before the log is created,
// and before any notice is written or spool file deleted.
TEST(SpoolLockTest, RunFindingTheSpoolDirectoryHeldStopsWith75HavingDoneNothing) {
  struct Case {
    const char* setting;
    const char* locked;  // relative to the site
  };
  const Case cases[] = {
      {"SPOOL/", "SPOOL"},  {"SPOOL", "SPOOL"},  // its separator added, but not in the message
      {"SPOOL\\", "SPOOL"}, {"./SPOOL//", "SPOOL"}, {"SPOOL/./", "SPOOL"}, {"./", "."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Site site;
    site.Build(LockSite(c.setting));
    site.File("BOB", Message("bea@y.org", 2));  // the spool file of "./"
    std::filesystem::remove(site.root() + "/PW/EXCEPT");
    const auto before = site.Tree();
    const HeldLock held(site.root() + "/" + c.locked);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 75);
    EXPECT_EQ(result.console, BusyConsole(c.setting));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(site.Tree(), before);
  }
}

// The spool directory must be there before it is locked: a setting that
// names no directory stops the run with exit code 2, not 75, even while
// another run holds the directory the setting lies in, and leaves all as
// it was.
TEST(SpoolLockTest, SettingThatNamesNoDirectoryStopsBeforeTheLock) {
  for (const char* setting : {"NOSPOOL/", "SPOOL/BO", ""}) {
    SCOPED_TRACE(setting);
    Site site;
    site.Build(LockSite(setting));
    const auto before = site.Tree();
    const HeldLock held_spool(site.root() + "/SPOOL");
    const HeldLock held_site(site.root());
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.console, Banner() + "\n** ERROR: missing required directory \"" + setting +
                                  "\"\n\nfor help, type MAILSIFT ?\n");
    EXPECT_EQ(site.Tree(), before);
  }
}

// Held by another run, the lock of one spool directory keeps out no run of
// another one.
TEST(SpoolLockTest, LockOfAnotherDirectoryDoesNotStopTheRun) {
  Site site;
  site.Build(LockSite()).Dir("OTHER");
  const HeldLock held(site.root() + "/OTHER");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_FALSE(site.Exists("SPOOL/BOB"));
  EXPECT_TRUE(site.Exists("OUT/$NDN0001"));
}

// The tree with the time of each log record blanked.
std::map<std::string, std::string> Untimed(std::map<std::string, std::string> tree) {
  static const std::regex kStamp(std::string(kLogTimestampPattern) + "\r\n");
  auto log = tree.find("MAILSIFT.LOG");
  if (log != tree.end()) log->second = std::regex_replace(log->second, kStamp, "TIME\r\n");
  return tree;
}

// Two runs started together, many times: each pair leaves what one run
// leaves (the same notices under the same names, a record for each, every
// spool file deleted), and a run that met the other's lock said so and did
// nothing.
TEST(SpoolLockTest, TwoRunsStartedTogetherLeaveWhatOneRunLeaves) {
  constexpr int kRounds = 30;
  constexpr int kUsers = 10;
  SiteLayout busy = LockSite();
  busy.except = "";
  for (int u = 0; u < kUsers; ++u) {
    const std::string user = "USER" + std::to_string(u);
    busy.except += user + "\r\n";
    std::string& spool = busy.files["SPOOL/" + user];
    for (int m = 0; m < 4; ++m) {
      spool += Message("sender" + std::to_string(m) + "@host" + std::to_string(u) + ".example", m);
    }
  }
  busy.files["MAILSIFT.LOG"] = "";
  Site reference;
  reference.Build(busy);
  const RunResult single = reference.Run();
  ASSERT_EQ(single.exit_code, 0) << single.console;
  const auto expected = Untimed(reference.Tree());
  ASSERT_EQ(reference.FilesIn("OUT/").size(), std::size_t{kUsers} * 4);

  int stopped = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Site site;
    site.Build(busy);
    RunResult results[2];
    std::thread first([&] { results[0] = site.Run(); });
    std::thread second([&] { results[1] = site.Run(); });
    first.join();
    second.join();
    int finished = 0;
    for (const RunResult& result : results) {
      if (result.exit_code == 0) {
        ++finished;
      } else {
        ++stopped;
        EXPECT_EQ(result.exit_code, 75) << result.console << result.standard_output;
        EXPECT_EQ(result.console, BusyConsole("SPOOL/"));
        EXPECT_EQ(result.standard_output, "");
      }
    }
    EXPECT_GE(finished, 1);
    EXPECT_EQ(Untimed(site.Tree()), expected);
  }
  std::cout << "[ lock     ] " << stopped << " of " << kRounds
            << " rounds had a run stop at the other's lock\n";
}

}  // namespace
}  // namespace mailsift::testing
