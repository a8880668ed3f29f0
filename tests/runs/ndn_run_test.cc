// Whole runs on the in-memory platform that show how notices are numbered,
// placed and logged, and what a stop while one is written leaves.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

constexpr char kTimestamp[] = "Sat, 1 Jan 00 0:05:09";  // the fake clock's time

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

  static void BuildSite(FakePlatform& fake) {
    testing::Build(testing::StandardSite("BOB\r\n", "alice:x:Sysop:\r\n", "LOG"), fake);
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

// A stop while the second notice is being written (under the temporary
// name every notice is written under first): that notice goes, the first one
// and its record stay whole, and the spool file is kept.
TEST_F(NdnRunTest, StopWhileWritingANoticeRemovesOnlyThatNotice) {
  struct Case {
    const char* label;
    std::function<void(FakePlatform&, FaultPlatform&)> disturb;
    int exit_code;
    std::string standard_output;
    std::string console_end;
  };
  const Case cases[] = {
      {"disk full",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, ENOSPC, 1, "$NDN.TMP"); }, 101,
       "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n"
       "mailsift: cannot write to \"OUT/$NDN.TMP\": No space left on device\n"},
      {"short write",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, 0, 1, "$NDN.TMP"); }, 101,
       "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n"
       "mailsift: cannot write to \"OUT/$NDN.TMP\": fewer bytes written than asked (disk full)\n"},
#ifdef EDQUOT
      {"quota", [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kWrite, EDQUOT, 1, "$NDN.TMP"); },
       101, "Runtime error 101 at 0001:0164.\r\n",
       " Creating NDN to: b@b.example\n"
       "mailsift: cannot write to \"OUT/$NDN.TMP\": Disk quota exceeded\n"},
#endif
      {"device failure at sync",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kSync, EIO, 1, "$NDN.TMP"); }, 162,
       "Runtime error 162 at 0001:01DC.\r\n",
       " Creating NDN to: b@b.example\n"
       "mailsift: cannot flush \"OUT/$NDN.TMP\": Input/output error\n"},
      {"failure at close",
       [](FakePlatform&, FaultPlatform& faults) { faults.FailAt(Op::kClose, EIO, 1, "$NDN.TMP"); }, 162,
       "Runtime error 162 at 0001:01A0.\r\n",
       " Creating NDN to: b@b.example\n"
       "mailsift: cannot close \"OUT/$NDN.TMP\": Input/output error\n"},
      {"Ctrl-C after the file is created",
       [](FakePlatform& fake, FaultPlatform& faults) {
         faults.before_operation = [&fake, opens = 0](Op op, const std::string& path) mutable {
           if (op == Op::kOpen && path == "OUT/$NDN.TMP" && ++opens == 2) fake.Interrupt();
         };
       },
       255, "", " Creating NDN to: b@b.example\n^C\n"},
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
    EXPECT_FALSE(fake.Exists("OUT/$NDN0002"));
    EXPECT_EQ(fake.FileBytes("OUT/$NDN0001"), undisturbed.at("OUT/$NDN0001"));
    EXPECT_EQ(fake.FileBytes("LOG"), Record("a@a.example"));
    EXPECT_EQ(fake.FileBytes("SPOOL/BOB"), kBobSpool);
  }
}

TEST_F(NdnRunTest, NoticeIsSyncedBeforeCloseAndEachRecordIsWrittenWhole) {
  std::vector<std::string> notice_ops;
  std::string log_at_second_notice;
  int temporary_opens = 0;
  faults_.before_operation = [&](Op op, const std::string& path) {
    if (path == "OUT/$NDN.TMP" && op == Op::kOpen && ++temporary_opens == 2) {
      log_at_second_notice = fake_.FileBytes("LOG");
    }
    if (path.find("$NDN") == std::string::npos) return;
    const char* name = op == Op::kOpen     ? "open"
                       : op == Op::kWrite  ? "write"
                       : op == Op::kSync   ? "sync"
                       : op == Op::kClose  ? "close"
                       : op == Op::kLink   ? "link"
                       : op == Op::kRemove ? "remove"
                                           : "other";
    notice_ops.push_back(path.substr(4) + " " + name);
  };
  EXPECT_EQ(Run(), 0) << fake_.console();
  faults_.before_operation = nullptr;
  // Each notice is written whole in one write under the temporary name,
  // synced and closed, and only then linked to its own name.
  EXPECT_EQ(notice_ops, (std::vector<std::string>{
                            "$NDN.TMP remove", "$NDN.TMP open", "$NDN.TMP write", "$NDN.TMP sync",
                            "$NDN.TMP close", "$NDN0001 link", "$NDN.TMP remove",
                            "$NDN.TMP remove", "$NDN.TMP open", "$NDN.TMP write", "$NDN.TMP sync",
                            "$NDN.TMP close", "$NDN0002 link", "$NDN.TMP remove"}));
  EXPECT_EQ(log_at_second_notice, Record("a@a.example"));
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
  const std::string end = "Processing email to excluded user BOB@bbs.example.com\n"
                          " Creating NDN to: a@a.example\n"
                          "mailsift: cannot create notice: access denied\n";
  ASSERT_GE(fake_.console().size(), end.size());
  EXPECT_EQ(fake_.console().substr(fake_.console().size() - end.size()), end);
  // The log was created empty in setup; nothing else changed.
  std::map<std::string, std::string> expected = before;
  expected["LOG"] = "";
  EXPECT_EQ(fake_.Files(), expected);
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

// Where the outbound directory's file system has no links, each notice is
// created under its own name instead, and comes out the same.
TEST_F(NdnRunTest, WithoutLinksNoticesAreWrittenUnderTheirOwnNames) {
  const std::map<std::string, std::string> undisturbed = UndisturbedFiles();
  fake_.set_links_supported(false);
  EXPECT_EQ(Run(), 0) << fake_.console();
  EXPECT_EQ(fake_.Files(), undisturbed);
}

// A temporary name left by a run that was killed after linking its notice
// still names that notice: it is unlinked, never emptied, before reuse.
TEST_F(NdnRunTest, LeftoverTemporaryNameIsReplacedWithoutHarm) {
  fake_.AddFile("OUT/$NDN.TMP", "left by a killed run\r\n");
  EXPECT_EQ(Run(), 0) << fake_.console();
  const std::map<std::string, std::string> notices = Outbound();
  EXPECT_EQ(notices.count("$NDN.TMP"), 0u);
  EXPECT_EQ(Addressee(notices.at("$NDN0001")), "a@a.example");
  EXPECT_EQ(Addressee(notices.at("$NDN0002")), "b@b.example");
}

}  // namespace
}  // namespace mailsift
