// Each screened spool file is answered once, end to end: whatever keeps a
// run from answering a file whole (the file cannot be deleted, too few
// notice names are free, the log fails after a notice, the file changes
// while it is read) stops the run or keeps the file before any of its
// notices stays; once the cause is gone, the next run sends each notice
// exactly once.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::string MessageFrom(const std::string& address) {
  return "From " + address + " Mon Jan  2 10:00:00 1995\r\nFrom: <" + address + ">\r\n\r\nbody\r\n";
}

// BOB's file: two messages, so two notices.
const std::string kBobSpool = MessageFrom("a@a.example") + MessageFrom("b@b.example");

// Ten records of earlier runs.
std::string OldLog() {
  std::string log;
  for (int i = 0; i < 10; ++i) {
    log += "Mon, 2 Jan 95 9:00:0" + std::to_string(i) +
           "\r\n MAILSIFT: incoming mail to BOB was returned\r\n"
           " (Notice sent to old@far.example)\r\n\r\n";
  }
  return log;
}

// `count` whole records of this run's, for BOB's notices.
std::string Records(int count) {
  std::string records;
  for (const char* address : {"a@a\\.example", "b@b\\.example", "late@c\\.example"}) {
    if (count-- == 0) break;
    records += std::string(kLogTimestampPattern) +
               "\r\n MAILSIFT: incoming mail to BOB was returned\r\n \\(Notice sent to " + address +
               "\\)\r\n\r\n";
  }
  return records;
}

// A site with BOB excluded, its two messages waiting and a log
// (`log_name`, "" for standard output, "*" for none) holding old records.
void BuildSite(Site& site, const std::string& log_name, const std::string& spool = kBobSpool) {
  SiteLayout layout{.password = "alice:x:Sysop:\r\n", .log_name = log_name};
  layout.files["SPOOL/BOB"] = spool;
  if (!log_name.empty() && log_name != "*") layout.files[log_name] = OldLog();
  site.Build(layout);
}

// The notices one run without trouble writes for `spool`.
Files NoticesFor(const std::string& spool) {
  Site site;
  BuildSite(site, "*", spool);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  return site.FilesIn("OUT/");
}

std::string Screened() {
  return Banner() + kDefaultTemplateLine +
         "\n"
         "scanning SPOOL/BOB\n"
         "Processing email to excluded user BOB@bbs.example.com\n";
}

// What stops BOB's answer, and how it is taken away again.
struct Cause {
  const char* what;
  const char* log_name;
  std::function<void(Site&, Launch&)> make;
  std::function<void(Site&)> remove;
  int exit_code;
  std::string standard_output;
  std::string console_end;  // after BOB's "Processing" line
};

// After the run that `cause` stopped: nothing of BOB's answer stays. Then,
// the cause gone, the next run sends each of `notices` once.
void ExpectAnsweredOnceAfter(const Cause& cause, Site& site, const Launch& launch,
                             const Files& notices) {
  const RunResult stopped = site.Run({}, launch);
  EXPECT_EQ(stopped.exit_code, cause.exit_code);
  EXPECT_EQ(stopped.standard_output, cause.standard_output);
  EXPECT_EQ(stopped.console, Screened() + cause.console_end);
  EXPECT_EQ(site.Read("SPOOL/BOB"), kBobSpool);
  EXPECT_FALSE(site.Exists("SPOOL/BOB.$MS"));
  const std::string log_name = cause.log_name;
  if (!log_name.empty()) {
    EXPECT_EQ(site.Read(log_name), OldLog());
  }
  Files waiting = site.FilesIn("OUT/");  // what the cause itself put there
  for (const auto& [path, bytes] : waiting) {
    for (const auto& [name, notice] : notices) EXPECT_NE(bytes, notice) << path;
  }

  cause.remove(site);
  waiting = site.FilesIn("OUT/");
  const RunResult next = site.Run();
  EXPECT_EQ(next.exit_code, 0) << next.console;
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
  Files expected = waiting;
  expected.insert(notices.begin(), notices.end());
  EXPECT_EQ(site.FilesIn("OUT/"), expected);
  const std::regex records(Records(2));
  if (log_name.empty()) {
    EXPECT_TRUE(std::regex_match(next.standard_output, records)) << next.standard_output;
  } else {
    const std::string log = site.Read(log_name);
    ASSERT_EQ(log.rfind(OldLog(), 0), 0u) << log;
    EXPECT_TRUE(std::regex_match(log.substr(OldLog().size()), records)) << log;
  }
}

void GiveWriteBack(Site& site, const std::string& path) {
  fs::permissions(fs::path(site.root()) / path, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
// All notice names but $NDN5000 taken, cheaply: links to one file.
void TakeAllNamesBut5000(Site& site, Launch&) {
  const fs::path out = fs::path(site.root()) / "OUT";
  site.File("OUT/$NDN0001", "waiting\r\n");
  for (int number = 2; number <= 9999; ++number) {
    if (number == 5000) continue;
    char name[16];
    std::snprintf(name, sizeof name, "$NDN%04d", number);
    fs::create_hard_link(out / "$NDN0001", out / name);
  }
}

// The gateway takes what waits in OUT/.
void TakeTheWaitingNotices(Site& site) {
  for (const auto& entry : fs::directory_iterator(fs::path(site.root()) / "OUT")) {
    fs::remove(entry.path());
  }
}

// Standard output, where the log goes, on /dev/full: the record of the
// first notice fails.
void StandardOutputOnDevFull(Site&, Launch& launch) { launch.output = Stream::kFull; }

// A limit of the size of the files the run writes, which the log reaches
// half way through its second new record: the write stores only part of
// it, and the rest finds the file too large (the notices are smaller than
// the limit).
void LogFullInItsSecondRecord(Site&, Launch& launch) {
  const rlim_t limit = OldLog().size() + 150;  // a record has 100 to 104 bytes
  launch.before_start = [limit] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
  };
}
#endif

TEST(AnsweredOnceTest, NoNoticeOfAFileStaysWhenItCannotBeAnsweredWhole) {
  const Files notices = NoticesFor(kBobSpool);
  ASSERT_EQ(notices.size(), 2u);
  const std::string kept = "SPOOL/BOB not answered; kept for the next run\n";
  const Cause causes[] = {
      {"a read-only spool file", "MAILSIFT.LOG",
       [](Site& site, Launch&) { site.ReadOnly("SPOOL/BOB"); },
       [](Site& site) { GiveWriteBack(site, "SPOOL/BOB"); }, 5,
       "Runtime error 005 at 0001:01C8.\r\n",
       "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n"},
#ifndef _WIN32
      // Under wine a listing of ten thousand names takes many seconds; the
      // runs in memory (NdnRunTest) show the count on Windows.
      {"9998 notice names taken", "MAILSIFT.LOG", TakeAllNamesBut5000, TakeTheWaitingNotices, 5,
       "Runtime error 005 at 0001:01F0.\r\n",
       "mailsift: cannot create 2 notices in \"OUT/\": only 1 notice names are free\n"},
      {"the log on standard output, on /dev/full", "", StandardOutputOnDevFull, [](Site&) {}, 101,
       "",
       " Creating NDN to: a@a.example\n" + kept +
           "Runtime error 101 at 0001:0164.\n"
           "mailsift: cannot write to standard output: No space left on device\n"},
      {"the log filling up in its second record", "MAILSIFT.LOG", LogFullInItsSecondRecord,
       [](Site&) {}, 101, "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: a@a.example\n Creating NDN to: b@b.example\n" + kept +
           "mailsift: cannot write to \"MAILSIFT.LOG\": File too large\n"},
#endif
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.what);
    Site site;
    BuildSite(site, cause.log_name);
    Launch launch;
    cause.make(site, launch);
    ExpectAnsweredOnceAfter(cause, site, launch, notices);
  }
}

#ifndef _WIN32
// A spool directory that denies this user the removal of BOB's file: no
// write right, or a sticky bit and a user that owns neither the file nor
// the directory. The run is made as another user where the test runs as
// root, which may remove anything.
TEST(AnsweredOnceTest, SpoolDirectoryThatDeniesTheRemovalStopsBeforeTheFirstNotice) {
  std::optional<std::pair<uid_t, gid_t>> nobody;
  if (geteuid() == 0) {
    nobody = SwitchableToNobody();
    if (!nobody) GTEST_SKIP() << "running as root, and no run can be made as the user nobody";
  }
  const Files notices = NoticesFor(kBobSpool);
  auto spool_mode = [](fs::perms mode) {
    return [mode](Site& site) { fs::permissions(fs::path(site.root()) / "SPOOL", mode); };
  };
  std::vector<Cause> causes = {
      {"a spool directory without the write right", "MAILSIFT.LOG",
       [&](Site& site, Launch&) { spool_mode(static_cast<fs::perms>(0555))(site); },
       spool_mode(static_cast<fs::perms>(0777)), 5, "Runtime error 005 at 0001:01C8.\r\n",
       "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n"},
  };
  if (nobody) {
    // Root owns the directory and the file; the file given to the user that
    // runs takes the cause away.
    const uid_t user = nobody->first;
    const gid_t group = nobody->second;
    causes.push_back({"a sticky spool directory of another user's, and another user's file",
                      "MAILSIFT.LOG",
                      [&](Site& site, Launch&) { spool_mode(static_cast<fs::perms>(01777))(site); },
                      [user, group](Site& site) {
                        ASSERT_EQ(chown((site.root() + "/SPOOL/BOB").c_str(), user, group), 0);
                      },
                      5, "Runtime error 005 at 0001:01C8.\r\n",
                      "mailsift: cannot delete \"SPOOL/BOB\": Operation not permitted\n"});
  }
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.what);
    Site site;
    BuildSite(site, cause.log_name);
    if (nobody) {
      site.RunAsUser(nobody->first, nobody->second);
      const fs::path root = site.root();
      fs::permissions(root, fs::perms::all);
      fs::permissions(root / "OUT", fs::perms::all);
      fs::permissions(root / "MAILSIFT.LOG", static_cast<fs::perms>(0666));
    }
    Launch launch;
    cause.make(site, launch);
    ExpectAnsweredOnceAfter(cause, site, launch, notices);
  }
  if (!nobody) {
    GTEST_SKIP() << "the sticky directory needs a user that owns neither the file nor the "
                    "directory: run as root";
  }
}

// Whether the process `pid` holds a descriptor of the file `path`.
bool Holds(pid_t pid, const fs::path& path) {
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(directory.c_str());
  if (fds == nullptr) return false;
  bool held = false;
  while (const dirent* entry = readdir(fds)) {
    char target[4096];
    const std::string link = directory + "/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    held = held || (length > 0 && path == std::string(target, static_cast<std::size_t>(length)));
  }
  closedir(fds);
  return held;
}

// A file the gateway appends to while the run reads it (large enough for
// the reading to take a while): the run may answer the new message too or
// not, but the file is kept with none of its notices; the next run answers
// all of it once.
TEST(AnsweredOnceTest, FileThatGrowsWhileItIsReadIsAnsweredByTheNextRun) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to see the run open the file";
  std::string spool;
  while (spool.size() < (4u << 20)) {
    spool +=
        MessageFrom("a@a.example") + std::string(4000, 'x') + "\r\n" + MessageFrom("b@b.example");
  }
  const std::string late = MessageFrom("late@c.example");
  const Files notices = NoticesFor(spool + late);
  ASSERT_EQ(notices.size(), 3u);
  Site site;
  BuildSite(site, "MAILSIFT.LOG", spool);
  const fs::path file = fs::canonical(fs::path(site.root()) / "SPOOL/BOB");
  bool appended = false;
  Launch launch;
  launch.while_running = [&](const Running& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Holds(run.pid, file) && std::chrono::steady_clock::now() < deadline) {
    }
    std::FILE* gateway = std::fopen(file.c_str(), "r+b");  // never creates it
    if (gateway == nullptr) return;
    appended = std::fseek(gateway, 0, SEEK_END) == 0 &&
               std::fwrite(late.data(), 1, late.size(), gateway) == late.size();
    std::fclose(gateway);
  };
  const RunResult grown = site.Run({}, launch);
  ASSERT_TRUE(appended) << "the file was gone before it grew";
  EXPECT_EQ(grown.exit_code, 0) << grown.console;
  const std::regex kept(
      std::regex_replace(Screened(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
      " Creating NDN to: a@a\\.example\n Creating NDN to: b@b\\.example\n"
      "( Creating NDN to: late@c\\.example\n)?"
      "SPOOL/BOB changed while it was read; kept for the next run\n\n\n"
      "1 spool files examined:\n[0-9]+ batches to 1 excluded IDs, 0 NDNs returned\\.\n");
  EXPECT_TRUE(std::regex_match(grown.console, kept)) << grown.console;
  EXPECT_EQ(site.Read("SPOOL/BOB"), spool + late);
  EXPECT_EQ(site.FilesIn("OUT/"), Files{});
  EXPECT_EQ(site.Read("MAILSIFT.LOG"), OldLog());

  const RunResult next = site.Run();
  EXPECT_EQ(next.exit_code, 0) << next.console;
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
  EXPECT_EQ(site.FilesIn("OUT/"), notices);
  const std::string log = site.Read("MAILSIFT.LOG");
  ASSERT_EQ(log.rfind(OldLog(), 0), 0u) << log;
  EXPECT_TRUE(std::regex_match(log.substr(OldLog().size()), std::regex(Records(3)))) << log;
}
#endif

}  // namespace
}  // namespace mailsift::testing
