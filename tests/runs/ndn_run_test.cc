// Whole runs on the in-memory platform that show how notices are numbered,
// placed and logged, and what a stop while one is written leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

constexpr char kTimestamp[] = "Sat, 1 Jan 00 0:05:09";  // the fake clock's time

// The console line of a stop that took BOB's answer back.
const std::string kNotAnswered = "SPOOL/BOB not answered; kept for the next run\n";

// One spool file of two messages whose addresses stand in the opposite order
// of their notices.
const std::string kBobSpool =
    "From b@b.example Mon Jan  2 10:00:00 1995\r\n"
    "From: <b@b.example>\r\n"
    "Date: Mon, 2 Jan 1995 10:00:00 +0000\r\n"
    "\r\n"
    "first body\r\n"
    "From a@a.example Tue Jan  3 11:00:00 1995\r\n"
    "From: Amy <a@a.example>\r\n"
    "\r\n"
    "second body\r\n";

std::string Record(const std::string& address) {
  return std::string(kTimestamp) + "\r\n MAILSIFT: incoming mail to BOB was returned\r\n" +
         " (Notice sent to " + address + ")\r\n\r\n";
}

// The address of a notice's "To: IN: " line, or "(no notice)".
std::string Addressee(const std::string& notice) {
  const std::string head = "SMF-70\r\nMCB-Type: 1\r\nTo: IN: ";
  if (notice.rfind(head, 0) != 0) return "(no notice)";
  return notice.substr(head.size(), notice.find("\r\n", head.size()) - head.size());
}

// A whole run on the in-memory platform: a site whose outbound directory is
// OUT/ and whose log is LOG, with BOB excluded.
class NdnRunTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildSite(fake_); }

  // The site with BOB's mail waiting, its log `log_name`.
  static void BuildSite(FakePlatform& fake, const std::string& log_name = "LOG") {
    testing::Build({.password = "alice:x:Sysop:\r\n", .log_name = log_name}, fake);
    fake.AddFile("SPOOL/BOB", kBobSpool);
  }

  // The files an undisturbed run leaves.
  static std::map<std::string, std::string> UndisturbedFiles() {
    FakePlatform fake;
    BuildSite(fake);
    EXPECT_EQ(RunMailsift({}, fake), 0) << fake.console();
    return fake.Files();
  }

  int Run() { return RunMailsift({}, faults_); }

  // The files in OUT/ now, by name.
  std::map<std::string, std::string> Outbound() const {
    std::map<std::string, std::string> notices;
    for (const auto& [path, bytes] : fake_.Files()) {
      if (path.rfind("OUT/", 0) == 0) notices[path.substr(4)] = bytes;
    }
    return notices;
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
};

TEST_F(NdnRunTest, UndisturbedRunWritesTwoNoticesAndTheirRecords) {
  const std::map<std::string, std::string> files = UndisturbedFiles();
  EXPECT_EQ(files.count("SPOOL/BOB"), 0u);
  EXPECT_EQ(files.at("LOG"), Record("a@a.example") + Record("b@b.example"));
  // The second message's envelope line was found while its header was
  // skipped, so its header copy begins after it.
  EXPECT_EQ(files.at("OUT/$NDN0001"),
            testing::DefaultNotice("a@a.example", "", "BOB@bbs.example.com",
                                   {"From: Amy <a@a.example>", ""}));
  EXPECT_EQ(Addressee(files.at("OUT/$NDN0002")), "b@b.example");
}

// A stop while the second notice is being written (without a name, as
// every notice is written first): that notice goes, and the file's answer
// is taken back, the first notice and its record too; the spool file is
// kept, and the console says so before the stop's own lines. The anonymous
// notice files are counted under their directory, OUT/, which is also
// opened once in setup for the flush of its file system.
TEST_F(NdnRunTest, StopWhileWritingANoticeTakesTheFilesAnswerBack) {
  struct Case {
    const char* label;
    std::function<void(FakePlatform&, FaultPlatform&)> disturb;
    int exit_code;
    std::string standard_output;
    std::string console_end;
  };
  const Case cases[] = {
      {"disk full",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, ENOSPC, 1, "OUT/"); },
       101, "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n" + kNotAnswered +
           "mailsift: cannot write to \"OUT/\": No space left on device\n"},
      {"short write",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, 0, 1, "OUT/"); }, 101,
       "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n" + kNotAnswered +
           "mailsift: cannot write to \"OUT/\": fewer bytes written than asked (disk full)\n"},
#ifdef EDQUOT
      {"quota",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, EDQUOT, 1, "OUT/"); },
       101, "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n" + kNotAnswered +
           "mailsift: cannot write to \"OUT/\": Disk quota exceeded\n"},
#endif
      // Without a flush of the file system each notice is synced: the trial
      // of that flush in setup is sync 0, the first notice's sync 1.
      {"device failure at sync",
       [](FakePlatform& fake, FaultPlatform& faults) {
         fake.set_file_system_sync_supported(false);
         faults.FailAt(Op::kSync, EIO, 2, "OUT/");
       },
       162, "Runtime error 162 at 0001:01DC.\r\n",
       " Creating NDN to: b@b.example\n" + kNotAnswered +
           "mailsift: cannot flush \"OUT/\": Input/output error\n"},
      {"failure at link",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kLink, EIO, 1); }, 162,
       "Runtime error 162 at 0001:01F0.\r\n",
       " Creating NDN to: b@b.example\n" + kNotAnswered +
           "mailsift: cannot create notice \"OUT/$NDN0002\": Input/output error\n"},
      {"Ctrl-C after the file is created",
       [](FakePlatform& fake, FaultPlatform& faults) {
         faults.before_operation = [&fake, opens = 0](Op op, const std::string& path) mutable {
           if (op == Op::kOpen && path == "OUT/" && ++opens == 3) fake.Interrupt();
         };
       },
       255, "", " Creating NDN to: b@b.example\n" + kNotAnswered + "^C\n"},
  };
  const std::map<std::string, std::string> undisturbed = UndisturbedFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake;
    FaultPlatform faults(fake);
    BuildSite(fake);
    c.disturb(fake, faults);
    EXPECT_EQ(RunMailsift({}, faults), c.exit_code);
    faults.before_operation = nullptr;
    EXPECT_EQ(fake.standard_output(), c.standard_output);
    const std::string& console = fake.console();
    ASSERT_GE(console.size(), c.console_end.size());
    EXPECT_EQ(console.substr(console.size() - c.console_end.size()), c.console_end) << console;
    std::map<std::string, std::string> expected = undisturbed;
    for (const auto& [path, bytes] : undisturbed) {
      if (path.rfind("OUT/", 0) == 0) expected.erase(path);
    }
    expected["SPOOL/BOB"] = kBobSpool;
    expected["LOG"] = "";  // created in setup, cut back
    EXPECT_EQ(fake.Files(), expected);
    EXPECT_EQ(fake.anonymous_files(), 0u);
  }
}

// The notices of a spool file and their records are written without a wait
// for the disk, then one flush of the outbound file system (which the log
// shares) makes them durable, then the spool file is claimed and removed.
// Where that flush cannot be had, each notice is synced before it gets its
// name, and the log and the directory before the deletion; the directory is
// opened as that sync needs before the file's first notice.
TEST_F(NdnRunTest, NoticesOfASpoolFileReachTheDiskBeforeItIsDeleted) {
  // The calls of one spool file's answer and deletion, after setup's: the
  // check that the file can be deleted comes before its first notice.
  const std::vector<std::string> answer = {
      "SPOOL/BOB check", "OUT/ open", "OUT/ write",           "OUT/$NDN0001 link",   "OUT/ close",
      "LOG write",       "OUT/ open", "OUT/ write",           "OUT/$NDN0002 link",   "OUT/ close",
      "LOG write",       "OUT/ sync", "SPOOL/BOB.$MS rename", "SPOOL/BOB.$MS remove"};
  std::vector<std::string> one_flush = {"OUT/ list", "OUT/ open", "OUT/ sync"};  // setup's trial
  one_flush.insert(one_flush.end(), answer.begin(), answer.end());
  one_flush.insert(one_flush.end(), {"LOG close", "OUT/ close"});
  // Setup's trial, refused; the checks, then the outbound directory opened
  // for its sync; each notice synced; the log and the directory synced
  // before the deletion.
  std::vector<std::string> each_file = {"OUT/ list",       "OUT/ open", "OUT/ sync", "OUT/ close",
                                        "SPOOL/BOB check", "OUT/ open", "OUT/ close"};
  for (const char* link : {"OUT/$NDN0001 link", "OUT/$NDN0002 link"}) {
    each_file.insert(each_file.end(),
                     {"OUT/ open", "OUT/ write", "OUT/ sync", link, "OUT/ close", "LOG write"});
  }
  each_file.insert(each_file.end(), {"LOG sync", "OUT/ sync", "SPOOL/BOB.$MS rename",
                                     "SPOOL/BOB.$MS remove", "LOG close"});
  for (const bool file_system_sync : {true, false}) {
    SCOPED_TRACE(file_system_sync ? "one flush" : "each file");
    FakePlatform fake;
    FaultPlatform faults(fake);
    BuildSite(fake);
    fake.set_file_system_sync_supported(file_system_sync);
    std::vector<std::string> ops;
    std::string log_at_second_notice;
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kLink && path == "OUT/$NDN0002") log_at_second_notice = fake.FileBytes("LOG");
      const bool watched = path.rfind("OUT", 0) == 0 || (path == "LOG" && op != Op::kOpen) ||
                           (path.rfind("SPOOL/BOB", 0) == 0 && op != Op::kOpen && op != Op::kRead &&
                            op != Op::kClose);
      if (!watched) return;
      const char* name = op == Op::kOpen             ? "open"
                         : op == Op::kWrite          ? "write"
                         : op == Op::kSync           ? "sync"
                         : op == Op::kClose          ? "close"
                         : op == Op::kLink           ? "link"
                         : op == Op::kRemove         ? "remove"
                         : op == Op::kRename         ? "rename"
                         : op == Op::kCheckRemovable ? "check"
                         : op == Op::kListDirectory  ? "list"
                                                     : "other";
      ops.push_back(path + " " + name);
    };
    EXPECT_EQ(RunMailsift({}, faults), 0) << fake.console();
    faults.before_operation = nullptr;
    EXPECT_EQ(ops, file_system_sync ? one_flush : each_file);
    EXPECT_EQ(log_at_second_notice, Record("a@a.example"));
  }
}
// Gives the open log another device than every other file, as a log on
// another file system than the outbound directory's would have.
class LogOnAnotherDevice final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  int Open(const std::string& path, OpenMode mode, int* error) override {
    const int handle = target().Open(path, mode, error);
    if (path == "LOG") log_handle_ = handle;
    return handle;
  }
  bool StatHandle(int handle, FileStatus* status, int* error) override {
    if (!target().StatHandle(handle, status, error)) return false;
    if (handle == log_handle_) status->device = 2;
    return true;
  }

 private:
  int log_handle_ = -1;
};

// One flush of the outbound file system covers a log on it; a log on
// another one is synced besides, and standard output never is. Under /KEEP
// nothing waits for the disk.
TEST_F(NdnRunTest, LogOutsideTheOutboundFileSystemIsSyncedOnItsOwn) {
  struct Case {
    const char* what;
    const char* log_name;
    bool other_device;
    std::vector<std::string> arguments;
    std::vector<std::string> syncs;
  };
  const Case cases[] = {
      {"same file system", "LOG", false, {}, {"OUT/", "OUT/"}},
      {"another file system", "LOG", true, {}, {"OUT/", "OUT/", "LOG"}},
      {"standard output", "", false, {}, {"OUT/", "OUT/"}},
      {"kept", "LOG", true, {"/KEEP"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    BuildSite(fake, c.log_name);
    LogOnAnotherDevice devices(fake);
    FaultPlatform faults(c.other_device ? static_cast<Platform&>(devices) : fake);
    std::vector<std::string> syncs;
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kSync) syncs.push_back(path);
    };
    EXPECT_EQ(RunMailsift(c.arguments, faults), 0) << fake.console();
    EXPECT_EQ(syncs, c.syncs);  // the trial in setup, then one per spool file
    EXPECT_EQ(fake.Exists("SPOOL/BOB"), !c.arguments.empty());
  }
}

// Numbers that would pass 9999 start again from the lowest free one.
TEST_F(NdnRunTest, NumberingPast9999GoesOnFromTheLowestFreeNumber) {
  struct Case {
    std::vector<std::string> waiting;
    std::string first;   // the notice to a@a.example
    std::string second;  // the notice to b@b.example
  };
  const Case cases[] = {
      {{"$NDN9999"}, "$NDN0001", "$NDN0002"},
      {{"$NDN9999", "$NDN0001"}, "$NDN0002", "$NDN0003"},
      {{"$NDN9999", "$NDN0001", "$NDN0003"}, "$NDN0002", "$NDN0004"},
      {{"$NDN9998"}, "$NDN9999", "$NDN0001"},
      {{"$NDN9997", "$NDN0001"}, "$NDN9998", "$NDN9999"},
      {{"$NDN12345"}, "$NDN0001", "$NDN0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiting.back());
    FakePlatform fake;
    BuildSite(fake);
    for (const std::string& name : c.waiting) fake.AddFile("OUT/" + name, "waiting " + name);
    EXPECT_EQ(RunMailsift({}, fake), 0) << fake.console();
    for (const std::string& name : c.waiting) {
      EXPECT_EQ(fake.FileBytes("OUT/" + name), "waiting " + name);
    }
    EXPECT_EQ(Addressee(fake.FileBytes("OUT/" + c.first)), "a@a.example");
    EXPECT_EQ(Addressee(fake.FileBytes("OUT/" + c.second)), "b@b.example");
    EXPECT_EQ(fake.Files().size(), 5 + c.waiting.size() + 2);  // setup files, LOG, notices
  }
}

TEST_F(NdnRunTest, EveryNameTakenStopsWithFailure5BeforeWriting) {
  for (int number = 1; number <= 9999; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "OUT/$NDN%04d", number);
    fake_.AddFile(name, "old");
  }
  const std::map<std::string, std::string> before = fake_.Files();
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(fake_.standard_output(), "Runtime error 005 at 0001:01F0.\r\n");
  const std::string end =
      "Processing email to excluded user BOB@bbs.example.com\n"
      "mailsift: cannot create 2 notices in \"OUT/\": only 0 notice names are free\n";
  ASSERT_GE(fake_.console().size(), end.size());
  EXPECT_EQ(fake_.console().substr(fake_.console().size() - end.size()), end);
  // The log was created empty in setup; nothing else changed.
  std::map<std::string, std::string> expected = before;
  expected["LOG"] = "";
  EXPECT_EQ(fake_.Files(), expected);
}

// The free names are counted once; a file that needs more than the count
// leaves looks again, since the gateway may have taken notices meanwhile.
// Here all but one name are taken: AMY's notice takes the last, the gateway
// then takes five notices, and BOB's two find their names.
TEST_F(NdnRunTest, NamesTheGatewayFreedDuringTheRunAreFound) {
  for (int number = 1; number <= 9998; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "OUT/$NDN%04d", number);
    fake_.AddFile(name, "old");
  }
  fake_.AddFile("PW/EXCEPT", "AMY\r\nBOB\r\n");
  int error = 0;
  ASSERT_TRUE(fake_.Remove("SPOOL/BOB", &error));
  fake_.AddFile("SPOOL/AMY", "From c@c.example Mon\r\nFrom: <c@c.example>\r\n\r\nbody\r\n");
  fake_.AddFile("SPOOL/BOB", kBobSpool);
  faults_.before_operation = [&](Op op, const std::string& path) {
    if (op != Op::kRemove || path != "SPOOL/AMY.$MS") return;
    for (const char* taken : {"$NDN0003", "$NDN0004", "$NDN0005", "$NDN0006", "$NDN0007"}) {
      ASSERT_TRUE(fake_.Remove(std::string("OUT/") + taken, &error));
    }
  };
  EXPECT_EQ(Run(), 0) << fake_.console();
  faults_.before_operation = nullptr;
  const std::map<std::string, std::string> notices = Outbound();
  EXPECT_EQ(notices.size(), 9998u - 5u + 3u);
  EXPECT_EQ(Addressee(notices.at("$NDN9999")), "c@c.example");
  EXPECT_EQ(Addressee(notices.at("$NDN0003")), "a@a.example");
  EXPECT_EQ(Addressee(notices.at("$NDN0004")), "b@b.example");
  EXPECT_FALSE(fake_.Exists("SPOOL/BOB"));
}

// A name taken by a file that appeared during the run, even in the instant
// before the notice is given it, is passed over, and what that file holds
// stays.
TEST_F(NdnRunTest, NameTakenDuringTheRunIsSkippedNotEmptied) {
  bool added = false;
  faults_.before_operation = [&](Op op, const std::string& path) {
    if (!added && op == Op::kLink && path == "OUT/$NDN0002") {
      added = true;
      fake_.AddFile("OUT/$NDN0002", "a notice from elsewhere\r\n");
    }
  };
  EXPECT_EQ(Run(), 0) << fake_.console();
  faults_.before_operation = nullptr;
  EXPECT_TRUE(added);
  const std::map<std::string, std::string> notices = Outbound();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(Addressee(notices.at("$NDN0001")), "a@a.example");
  EXPECT_EQ(notices.at("$NDN0002"), "a notice from elsewhere\r\n");
  EXPECT_EQ(Addressee(notices.at("$NDN0003")), "b@b.example");
  EXPECT_EQ(fake_.FileBytes("LOG"), Record("a@a.example") + Record("b@b.example"));
  EXPECT_FALSE(fake_.Exists("SPOOL/BOB"));
  const std::string summary = "2 NDNs returned.\n";
  EXPECT_EQ(fake_.console().substr(fake_.console().size() - summary.size()), summary);
}

// Where the outbound directory's file system has no anonymous files, no
// links, or no no-replace rename either, each notice is placed the next best
// way, and comes out the same.
TEST_F(NdnRunTest, EveryPlacementWritesTheSameNotices) {
  const std::map<std::string, std::string> undisturbed = UndisturbedFiles();
  struct Case {
    const char* what;
    bool links;
    bool rename;
  };
  for (const Case& c :
       {Case{"links", true, true}, Case{"rename", false, true}, Case{"own names", false, false}}) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    BuildSite(fake);
    fake.set_anonymous_files_supported(false);
    fake.set_links_supported(c.links);
    fake.set_rename_supported(c.rename);
    EXPECT_EQ(RunMailsift({}, fake), 0) << fake.console();
    EXPECT_EQ(fake.Files(), undisturbed);
  }
}

// Names with an extension are never notices: a temporary name left by a
// killed run stays as it is, and numbering goes by the notices alone.
TEST_F(NdnRunTest, LeftoverTemporaryNamesAreLeftAlone) {
  const std::string leftover = "OUT/$NDN" + std::to_string(FakePlatform::kProcessId) + "-1.TMP";
  fake_.AddFile("OUT/$NDN.TMP", "a file with an extension\r\n");
  fake_.AddFile(leftover, "left by a killed run\r\n");
  fake_.set_anonymous_files_supported(false);
  EXPECT_EQ(Run(), 0) << fake_.console();
  const std::map<std::string, std::string> notices = Outbound();
  EXPECT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices.at("$NDN.TMP"), "a file with an extension\r\n");
  EXPECT_EQ(fake_.FileBytes(leftover), "left by a killed run\r\n");
  EXPECT_EQ(Addressee(notices.at("$NDN0001")), "a@a.example");
  EXPECT_EQ(Addressee(notices.at("$NDN0002")), "b@b.example");
}

}  // namespace
}  // namespace mailsift
