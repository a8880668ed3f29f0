// Looks at a name (Stat) that fail: the program takes the careful branch in
// each case, and keeps every file it could not be sure of.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_site.h"
#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift::testing {
namespace {

using Op = FaultPlatform::Op;

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  for (const std::string& p : paths) {
    if (p == path) return true;
  }
  return false;
}

// The change check before a spool file is deleted cannot tell whether mail
// came in meanwhile, so the file stays for the next run; its notices are
// written all the same.
TEST(FailedLookTest, SpoolFileThatCannotBeLookedAtBeforeItsDeletionStays) {
  const SpoolFile target = ScreenedSpoolFiles().front();
  for (const int error : {EIO, EACCES, ENOENT}) {
    SCOPED_TRACE(error);
    FakePlatform fake;
    FaultPlatform faults(fake);
    BuildSite(fake);
    std::string last_spool;
    // The outbound file system is flushed once the notices of the file are
    // written, right before the look that precedes the deletion.
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kOpen && path.rfind("SPOOL/", 0) == 0) last_spool = path;
      if (op == Op::kSync && path == kOutboundDir && last_spool == target.path) {
        fake.FailStat(target.path, error);
      }
    };
    ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
    EXPECT_TRUE(fake.FileBytes(target.path) == target.bytes);
    EXPECT_FALSE(Holds(fake.files_removed(), target.path));
    EXPECT_TRUE(Holds(fake.files_read(), target.path));
    const std::string deleted_line = "SPOOL\\" + target.username + " deleted\n";
    EXPECT_EQ(fake.console().find(deleted_line), std::string::npos) << fake.console();
    EXPECT_NE(fake.console().find("SPOOL\\FORMER deleted\n"), std::string::npos);
    EXPECT_TRUE(Holds(fake.files_removed(), "SPOOL/FORMER"));

    std::vector<LogRecord> records;
    const std::string log = fake.FileBytes(kLogPath);
    ASSERT_TRUE(ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records)) << log;
    int answered = 0;
    for (const LogRecord& record : records) answered += record.username == target.username;
    EXPECT_EQ(answered, 2);
  }
}

// A notice name that cannot be looked at, for any reason but its absence,
// stops the run with that failure's number before anything is written under
// it or any later name; the spool file it answers stays.
TEST(FailedLookTest, NoticeNameThatCannotBeLookedAtStopsTheRun) {
  FakePlatform clean;
  BuildSite(clean);
  ASSERT_EQ(RunMailsift({"/ALL"}, clean), 0) << clean.standard_output();
  const auto clean_notices = NewNotices(clean);
  ASSERT_GE(clean_notices.size(), 2u);
  const std::string doubtful = std::next(clean_notices.begin())->first;

  struct Case {
    int error;
    int exit_code;
  };
  for (const Case& c : {Case{EIO, 162}, Case{EACCES, 5}, Case{ENOTDIR, 3}}) {
    SCOPED_TRACE(c.error);
    FakePlatform fake;
    BuildSite(fake);
    fake.FailStat(doubtful, c.error);
    EXPECT_EQ(RunMailsift({"/ALL"}, fake), c.exit_code);
    char message[40];
    std::snprintf(message, sizeof message, "Runtime error %03d at 0001:01F0.\r\n", c.exit_code);
    EXPECT_EQ(fake.standard_output(), message);
    EXPECT_FALSE(fake.Exists(doubtful));
    const auto notices = NewNotices(fake);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(*notices.begin(), *clean_notices.begin());
    EXPECT_EQ(fake.files_linked(), std::vector<std::string>{clean_notices.begin()->first});
    // FORMER, answered by the first notice, was done with; the file that the
    // doubtful name was to answer, and the one after it, stay.
    for (const SpoolFile& spool : ScreenedSpoolFiles()) {
      const bool done = spool.username == "FORMER";
      EXPECT_EQ(fake.Exists(spool.path), !done) << spool.path;
      if (!done) {
        EXPECT_TRUE(fake.FileBytes(spool.path) == spool.bytes) << spool.path;
      }
    }
  }
}

}  // namespace
}  // namespace mailsift::testing
