// Looks at a name (Stat) that fail: the program takes the careful branch in
// each case, and keeps every file it could not be sure of.
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    // The log is synced once the notices of the file are written, right
    // before the look that precedes the deletion.
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kOpen && path.rfind("SPOOL/", 0) == 0) last_spool = path;
      if (op == Op::kSync && path == kLogPath && last_spool == target.path) {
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

// A notice name that cannot be looked at counts as taken: the notice goes
// to the next name, and nothing is written under the one in doubt.
TEST(FailedLookTest, NoticeNameThatCannotBeLookedAtIsPassedOver) {
  FakePlatform clean;
  BuildSite(clean);
  ASSERT_EQ(RunMailsift({"/ALL"}, clean), 0) << clean.standard_output();
  std::vector<std::string> clean_names;
  std::vector<std::string> clean_notices;
  for (const auto& [path, bytes] : NewNotices(clean)) {
    clean_names.push_back(path);
    clean_notices.push_back(bytes);
  }
  ASSERT_GE(clean_names.size(), 2u);
  const std::string doubtful = clean_names.front();

  for (const int error : {EIO, EACCES}) {
    SCOPED_TRACE(error);
    FakePlatform fake;
    BuildSite(fake);
    fake.FailStat(doubtful, error);
    ASSERT_EQ(RunMailsift({"/ALL"}, fake), 0) << fake.standard_output();
    EXPECT_FALSE(fake.Exists(doubtful));
    EXPECT_FALSE(Holds(fake.files_created(), doubtful));
    EXPECT_FALSE(Holds(fake.files_linked(), doubtful));
    std::vector<std::string> names;
    std::vector<std::string> notices;
    for (const auto& [path, bytes] : NewNotices(fake)) {
      names.push_back(path);
      notices.push_back(bytes);
    }
    // Every name moves on by one: the first free number after each.
    std::vector<std::string> expected_names(clean_names.begin() + 1, clean_names.end());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1), expected_names);
    EXPECT_EQ(notices, clean_notices);
    EXPECT_EQ(fake.files_linked(), names);
  }
}

}  // namespace
}  // namespace mailsift::testing
