// Looking before a run and undoing after it, with the real binary: a test
// run (/TEST) says what the run would do and changes nothing; a run with
// /HOLD moves each answered spool file into a hold folder instead of
// deleting it, whole, on this file system or another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

namespace fs = std::filesystem;

// A message from `sender`, dated so that its notice is easy to tell.
std::string Message(const std::string& sender, const std::string& subject = "hello") {
  return "From " + sender + " Mon Jan  2 10:00:00 1995\r\nFrom: " + sender +
         "\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// A site with an excluded BOB (two senders), an unknown CAROL (one) and a
// known ALICE, a log with a record, and a notice waiting.
void BuildSite(Site& site) {
  site.Build(SiteLayout{
      .password = "alice:x:Sysop:\r\n",
      .log_name = "MAILSIFT.LOG",
      .ftp_name = "ftp",
      .files = {{"SPOOL/BOB", Message("ann@x.example") + Message("joe@y.example")},
                {"SPOOL/CAROL", Message("kim@z.example") +
                                    "From MAILER-DAEMON@z.example Mon Jan  2 11:00:00 1995\r\n\r\n"
                                    "a delivery report\r\n"},
                {"SPOOL/ALICE", Message("friend@w.example")},
                {"MAILSIFT.LOG",
                 "Mon, 2 Jan 95 9:00:00\r\n MAILSIFT: incoming mail to OLD was "
                 "returned\r\n (Notice sent to old@v.example)\r\n\r\n"},
                {"OUT/$NDN0004", "SMF-70\r\nwaiting\r\n"}}});
}

// The console of a test run, made from the console of the real run: the
// test line after the banner, "Would create" for "Creating", no " deleted"
// lines and "NDNs would be returned.".
std::string AsTestRun(const std::string& console) {
  std::string test = console;
  test.insert(Banner().size(), "TEST RUN: nothing is written, logged or deleted.\n");
  test = std::regex_replace(test, std::regex(" Creating NDN to: "), " Would create NDN to: ");
  test = std::regex_replace(test, std::regex("[^\n]* deleted\n"), "");
  return std::regex_replace(test, std::regex(" NDNs returned\\."), " NDNs would be returned.");
}

// A test run shows what the same run without /TEST shows, with the test
// run's words, and leaves every byte of the site as it was.
TEST(BeforeAndAfterTest, TestRunShowsTheRunAndChangesNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"/ALL"}, {"/ALL", "/NOH"}, {"/ALL", "/HOLD"}}) {
    const std::string what = arguments.empty() ? "no option" : arguments.back();
    Site real;
    BuildSite(real);
    const RunResult done = real.Run(arguments);
    ASSERT_EQ(done.exit_code, 0) << done.console;

    Site test;
    BuildSite(test);
    const auto before = test.Tree();
    std::vector<std::string> with_test = arguments;
    with_test.push_back("/TEST");
    const RunResult looked = test.Run(with_test);
    EXPECT_EQ(looked.exit_code, 0) << what << looked.console;
    std::string expected = AsTestRun(done.console);
    expected =
        std::regex_replace(expected, std::regex("[^\n]* held in MAILSIFT.HLD/[0-9-]+\n"), "");
    EXPECT_EQ(looked.console, expected) << what;
    EXPECT_EQ(looked.standard_output, "") << what;
    EXPECT_TRUE(test.Tree() == before) << what << ": the site changed";
  }
}

// What stops a run stops its test run, before anything could be written;
// the log, which a test run never opens, does not.
TEST(BeforeAndAfterTest, TestRunStopsWhereTheRunWould) {
  const std::string test_line = "TEST RUN: nothing is written, logged or deleted.\n";
  {
    Site site;
    BuildSite(site);
    site.ReadOnly("SPOOL/BOB");
    const auto before = site.Tree();
    const RunResult result = site.Run({"/TEST"});
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:01C8.\r\n");
    EXPECT_TRUE(
        result.console.ends_with("Processing email to excluded user BOB@bbs.example.com\n"
                                 "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n"))
        << result.console;
    EXPECT_TRUE(site.Tree() == before);
  }
  {
    Site site;
    BuildSite(site);
    fs::remove_all(fs::path(site.root()) / "OUT");
    const RunResult result = site.Run({"/TEST"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.console, Banner() + test_line +
                                  "\n** ERROR: missing required directory \"OUT/\"\n\n"
                                  "for help, type MAILSIFT ?\n");
  }
  {
    Site site;
    BuildSite(site);
    site.ReadOnly("MAILSIFT.LOG");
    const auto before = site.Tree();
    const RunResult result = site.Run({"/TEST"});
    EXPECT_EQ(result.exit_code, 0) << result.console;
    EXPECT_NE(result.console.find(" Would create NDN to: ann@x.example\n"), std::string::npos);
    EXPECT_TRUE(site.Tree() == before);
  }
}

// A test run counts its notices against the free names as if it wrote them:
// the second file finds too few.
TEST(BeforeAndAfterTest, TestRunCountsTheNamesItsNoticesWouldTake) {
  Site site;
  site.Standard("BOB\r\nDAN\r\n", "alice:x:Sysop:\r\n");
  site.File("SPOOL/BOB", Message("ann@x.example") + Message("joe@y.example"));
  site.File("SPOOL/DAN", Message("kim@z.example") + Message("lee@z.example"));
  const fs::path out = fs::path(site.root()) / "OUT";
  for (int number = 3; number <= 9999; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "$NDN%04d", number);
    const int fd = open((out / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const RunResult result = site.Run({"/TEST"});
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:01F0.\r\n");
  EXPECT_TRUE(
      result.console.ends_with(" Would create NDN to: joe@y.example\n"
                               "scanning SPOOL/DAN\n"
                               "Processing email to excluded user DAN@bbs.example.com\n"
                               "mailsift: cannot create 2 notices in \"OUT/\": only 0 notice "
                               "names are free\n") ||
      result.console.ends_with(" Would create NDN to: lee@z.example\n"
                               "scanning SPOOL/BOB\n"
                               "Processing email to excluded user BOB@bbs.example.com\n"
                               "mailsift: cannot create 2 notices in \"OUT/\": only 0 notice "
                               "names are free\n"))
      << result.console;
}

// The held files of a site, by name, from the one hold folder a run made.
std::map<std::string, std::string> HeldFiles(const Site& site, std::string* folder) {
  std::map<std::string, std::string> held;
  const fs::path root = fs::path(site.root()) / "MAILSIFT.HLD";
  if (!fs::exists(root)) return held;
  for (const auto& run : fs::directory_iterator(root)) {
    *folder = run.path().filename().string();
    for (const auto& file : fs::directory_iterator(run.path())) {
      held[file.path().filename().string()] = ReadWholeFile(file.path());
    }
  }
  return held;
}

// Held on the spool's own file system: moved whole, with the notices and the
// log of a run that deletes, and the line that says where each file went.
TEST(BeforeAndAfterTest, HoldMovesEachAnsweredFileIntoTheHoldFolder) {
  Site deleting;
  BuildSite(deleting);
  const RunResult deleted = deleting.Run({"/ALL"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.console;

  Site holding;
  BuildSite(holding);
  const std::string bob = holding.Read("SPOOL/BOB");
  const std::string carol = holding.Read("SPOOL/CAROL");
  const RunResult held = holding.Run({"/ALL", "/HOLD"});
  ASSERT_EQ(held.exit_code, 0) << held.console;
  std::string folder;
  EXPECT_EQ(HeldFiles(holding, &folder),
            (std::map<std::string, std::string>{{"BOB", bob}, {"CAROL", carol}}));
  EXPECT_TRUE(std::regex_match(folder, std::regex("[0-9]{8}-[0-9]{6}"))) << folder;
  const std::string in = " held in MAILSIFT.HLD/" + folder + "\n";
  EXPECT_EQ(held.console, std::regex_replace(deleted.console, std::regex(" deleted\n"), in));
  EXPECT_TRUE(holding.FilesIn("OUT/") == deleting.FilesIn("OUT/"));
  EXPECT_FALSE(holding.Exists("SPOOL/BOB"));
  EXPECT_TRUE(holding.Exists("SPOOL/ALICE"));

  // With /KEEP there is nothing to hold: the files stay where they are.
  Site keeping;
  BuildSite(keeping);
  const RunResult kept = keeping.Run({"/ALL", "/HOLD", "/KEEP"});
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(keeping.Read("SPOOL/BOB"), bob);
  EXPECT_FALSE(keeping.Exists("MAILSIFT.HLD"));
}

// A hold folder of its own file system, when the machine has one (a tmpfs
// at /dev/shm): where no rename reaches it.
fs::path OtherFileSystem(const Site& site) {
  struct stat here;
  struct stat there;
  if (stat(site.root().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0) {
    return {};
  }
  std::random_device random;
  const fs::path folder = fs::path("/dev/shm") / ("mailsift-hold-" + std::to_string(random()));
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, fs::path(site.root()) / "MAILSIFT.HLD");
  return folder;
}

// Held on another file system: copied under a name of the run's own,
// flushed, renamed to its held name, and only then removed from the spool.
TEST(BeforeAndAfterTest, HoldCopiesToAnotherFileSystem) {
  Site site;
  BuildSite(site);
  const fs::path other = OtherFileSystem(site);
  if (other.empty()) GTEST_SKIP() << "no other file system to hold on (/dev/shm)";
  const std::string bob = site.Read("SPOOL/BOB");
  const RunResult held = site.Run({"/HOLD"});
  EXPECT_EQ(held.exit_code, 0) << held.console;
  std::string folder;
  EXPECT_EQ(HeldFiles(site, &folder), (std::map<std::string, std::string>{{"BOB", bob}}));
  EXPECT_FALSE(site.Exists("SPOOL/BOB"));
  fs::remove_all(other);
}

// Killed at any point of a copy to another file system, a run leaves each
// held spool file in the spool (under its name or its claim name, whole) or
// whole under its held name; never neither, and never a part of it under
// its held name.
TEST(BeforeAndAfterTest, KilledHoldLeavesTheFileOrItsWholeCopy) {
  std::string big;
  for (int i = 0; big.size() < (std::size_t{12} << 20); ++i) {
    big +=
        Message("sender" + std::to_string(i % 4) + "@x.example") + std::string(4000, 'x') + "\r\n";
  }
  std::mt19937 random(20261231);
  for (int kill = 0; kill < 25; ++kill) {
    Site site;
    site.Standard("BIG\r\n", "alice:x:Sysop:\r\n");
    site.File("SPOOL/BIG", big);
    const fs::path other = OtherFileSystem(site);
    if (other.empty()) GTEST_SKIP() << "no other file system to hold on (/dev/shm)";
    Launch launch;
    const auto delay = std::chrono::microseconds(random() % 120000);
    launch.while_running = [delay](const Running& run) {
      std::this_thread::sleep_for(delay);
      run.Kill();
    };
    site.Run({"/HOLD"}, launch);
    std::string folder;
    const std::map<std::string, std::string> held = HeldFiles(site, &folder);
    const auto whole = held.find("BIG");
    const bool in_spool = (site.Exists("SPOOL/BIG") && site.Read("SPOOL/BIG") == big) ||
                          (site.Exists("SPOOL/BIG.$MS") && site.Read("SPOOL/BIG.$MS") == big);
    EXPECT_TRUE(in_spool || (whole != held.end() && whole->second == big))
        << "kill " << kill << ": the spool file is lost";
    if (whole != held.end()) {
      EXPECT_EQ(whole->second.size(), big.size()) << "kill " << kill << ": a part held";
    }
    fs::remove_all(other);
  }
}

}  // namespace
}  // namespace mailsift::testing
