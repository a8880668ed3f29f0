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

// The look that tells whether a claimed spool file is still the one that
// was read cannot tell whether mail came in meanwhile: the file goes back
// under its name, its answer is taken back, and the next run answers it
// once.
TEST(FailedLookTest, SpoolFileThatCannotBeLookedAtBeforeItsDeletionStays) {
  const SpoolFile target = ScreenedSpoolFiles().front();
  const std::string kept_line =
      "SPOOL\\" + target.username + " changed while it was read; kept for the next run\n";
  for (const int error : {EIO, EACCES, ENOENT}) {
    SCOPED_TRACE(error);
    FakePlatform fake;
    FaultPlatform faults(fake);
    Build(FaultSite(), fake);
    std::string last_spool;
    // The outbound file system is flushed once the notices of the file are
    // written, right before the file is claimed and looked at.
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kOpen && path.rfind("SPOOL/", 0) == 0) last_spool = path;
      if (op == Op::kSync && path == kOutboundDir && last_spool == target.path) {
        fake.FailStat(target.path + ".$MS", error);
      }
    };
    ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
    faults.before_operation = nullptr;
    EXPECT_TRUE(fake.FileBytes(target.path) == target.bytes);
    EXPECT_FALSE(fake.Exists(target.path + ".$MS"));
    EXPECT_FALSE(Holds(fake.files_removed(), target.path + ".$MS"));
    EXPECT_TRUE(Holds(fake.files_read(), target.path));
    const std::string deleted_line = "SPOOL\\" + target.username + " deleted\n";
    EXPECT_EQ(fake.console().find(deleted_line), std::string::npos) << fake.console();
    EXPECT_NE(fake.console().find(kept_line), std::string::npos) << fake.console();
    EXPECT_NE(fake.console().find("SPOOL\\FORMER deleted\n"), std::string::npos);
    EXPECT_TRUE(Holds(fake.files_removed(), "SPOOL/FORMER.$MS"));

    // No notice and no record of the file's are left.
    auto answered = [&] {
      std::vector<LogRecord> records;
      const std::string log = fake.FileBytes(kLogPath);
      EXPECT_TRUE(ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records)) << log;
      int count = 0;
      for (const LogRecord& record : records) count += record.username == target.username;
      return count;
    };
    EXPECT_EQ(answered(), 0);
    const std::size_t notices = NewNotices(fake).size();

    fake.FailStat(target.path + ".$MS", 0);
    const std::size_t console_before = fake.console().size();
    ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
    EXPECT_FALSE(fake.Exists(target.path));
    EXPECT_NE(fake.console().find(deleted_line, console_before), std::string::npos);
    EXPECT_EQ(answered(), 2);
    EXPECT_EQ(NewNotices(fake).size(), notices + 2);
  }
}

// A notice name that cannot be looked at, for any reason but its absence,
// stops the run with that failure's number before anything is written under
// it or any later name; the spool file it answers stays.
TEST(FailedLookTest, NoticeNameThatCannotBeLookedAtStopsTheRun) {
  FakePlatform clean;
  Build(FaultSite(), clean);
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
    Build(FaultSite(), fake);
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
