// A spool file that the gateway changes while it is being screened: the mail
// that arrived meanwhile was never read, so the file must stay for the next
// run, which answers all of it; the answer the run gave it is taken back, so
// that no message is answered twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "faults/fault_site.h"
#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift::testing {
namespace {

using Op = FaultPlatform::Op;

constexpr char kTarget[] = "SPOOL/JSMITH";
constexpr char kDeletedLine[] = "SPOOL\\JSMITH deleted\n";
constexpr char kKeptLine[] = "SPOOL\\JSMITH changed while it was read; kept for the next run\n";

std::string OriginalBytes() {
  for (const SpoolFile& spool : ScreenedSpoolFiles()) {
    if (spool.path == kTarget) return spool.bytes;
  }
  return {};
}

// The addresses of the records that a run added to the log for JSMITH, in
// the order written.
std::vector<std::string> AnsweredAddresses(const std::string& log_part) {
  std::vector<LogRecord> records;
  EXPECT_TRUE(ParseRecords(log_part, &records)) << log_part;
  std::vector<std::string> addresses;
  for (const LogRecord& record : records) {
    if (record.username == "JSMITH") addresses.push_back(record.address);
  }
  return addresses;
}

TEST(GrowingSpoolTest, FileChangedWhileScreenedStaysForTheNextRun) {
  const std::string original = OriginalBytes();
  ASSERT_FALSE(original.empty());
  const std::string late = Message("late@news.example Fri Dec 25 06:00:00 2026",
                                   {"From: News <late@news.example>", "Subject: Late"},
                                   {"Arrived while the file was screened."});
  std::string same_size = original;
  same_size.replace(same_size.find("From: Pat Doyle <pat@"), 21, "From: Pat Doyle <pet@");

  struct Case {
    const char* what;
    // Changes the spool file on `fake`; the bytes it then holds.
    std::function<std::string(FakePlatform&)> change;
    std::vector<std::string> next_answers;  // by the run after it
  };
  const std::vector<std::string> original_answers = {"owner-hikers@lists.trails.example",
                                                     "pat@mail.fenway.example"};
  const Case cases[] = {
      {"a message appended",
       [&](FakePlatform& fake) {
         fake.AddFile(kTarget, original + late);
         return original + late;
       },
       {"late@news.example", "owner-hikers@lists.trails.example", "pat@mail.fenway.example"}},
      {"rewritten in place at the same size",
       [&](FakePlatform& fake) {
         fake.AddFile(kTarget, same_size);
         return same_size;
       },
       {"owner-hikers@lists.trails.example", "pet@mail.fenway.example"}},
      {"replaced by a new file of the same bytes",
       [&](FakePlatform& fake) {
         int error = 0;
         EXPECT_TRUE(fake.Remove(kTarget, &error));
         fake.AddFile(kTarget, original);
         return original;
       },
       original_answers},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    FaultPlatform faults(fake);
    Build(FaultSite(), fake);
    // The change comes when the first notice for the file is created (in
    // OUT/, without a name): the file has been read to its end by then.
    std::string last_spool;
    bool changed = false;
    bool changing = false;
    std::string changed_bytes;
    faults.before_operation = [&](Op op, const std::string& path) {
      if (changing) return;
      if (op == Op::kOpen && path.rfind("SPOOL/", 0) == 0) last_spool = path;
      if (op == Op::kOpen && path == "OUT/" && last_spool == kTarget && !changed) {
        changing = true;
        changed_bytes = c.change(fake);
        changing = false;
        changed = true;
      }
    };
    ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(fake.FileBytes(kTarget) == changed_bytes) << "the new bytes are kept";
    EXPECT_EQ(fake.console().find(kDeletedLine), std::string::npos) << fake.console();
    EXPECT_NE(
        fake.console().find(" Creating NDN to: pat@mail.fenway.example\n" + std::string(kKeptLine)),
        std::string::npos)
        << fake.console();
    EXPECT_NE(fake.console().find("SPOOL\\FORMER deleted\n"), std::string::npos);
    EXPECT_FALSE(fake.Exists("SPOOL/FORMER"));
    EXPECT_FALSE(fake.Exists("SPOOL/STRANGER"));
    const std::string first_log = fake.FileBytes(kLogPath);
    ASSERT_EQ(first_log.rfind(kOldLogRecord, 0), 0u);
    // Its notices and records were taken back.
    EXPECT_EQ(AnsweredAddresses(first_log.substr(sizeof kOldLogRecord - 1)),
              std::vector<std::string>{});
    for (const auto& [path, bytes] : NewNotices(fake)) {
      EXPECT_EQ(bytes.find("to JSMITH@"), std::string::npos) << path;
    }
    const std::size_t first_notices = NewNotices(fake).size();
    const std::size_t first_console = fake.console().size();

    // The next run screens the file whole and deletes it.
    faults.before_operation = nullptr;
    ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
    EXPECT_FALSE(fake.Exists(kTarget));
    EXPECT_NE(fake.console().find(kDeletedLine, first_console), std::string::npos);
    EXPECT_EQ(fake.console().find(kKeptLine, first_console), std::string::npos);
    const std::string next_log = fake.FileBytes(kLogPath);
    ASSERT_EQ(next_log.rfind(first_log, 0), 0u);
    EXPECT_EQ(AnsweredAddresses(next_log.substr(first_log.size())), c.next_answers);
    EXPECT_EQ(NewNotices(fake).size(), first_notices + c.next_answers.size());
    for (const auto& [path, bytes] : NewNotices(fake)) {
      EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n") << path;
    }
  }
}

TEST(GrowingSpoolTest, FileChangedJustBeforeItsDeletionStays) {
  const std::string original = OriginalBytes();
  const std::string grown =
      original + Message("late@news.example Fri Dec 25 06:00:00 2026", {"From: late@news.example"},
                         {"Arrived during the syncs."});
  FakePlatform fake;
  FaultPlatform faults(fake);
  Build(FaultSite(), fake);
  std::string last_spool;
  bool changed = false;
  // The outbound file system is flushed once the notices of the file are
  // written, just before the file is deleted.
  faults.before_operation = [&](Op op, const std::string& path) {
    if (op == Op::kOpen && path.rfind("SPOOL/", 0) == 0) last_spool = path;
    if (op == Op::kSync && path == kOutboundDir && last_spool == kTarget && !changed) {
      changed = true;
      fake.AddFile(kTarget, grown);
    }
  };
  ASSERT_EQ(RunMailsift({"/ALL"}, faults), 0) << fake.standard_output();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(fake.FileBytes(kTarget) == grown) << "the mail that came last was deleted unread";
  EXPECT_EQ(fake.console().find(kDeletedLine), std::string::npos);
  EXPECT_NE(fake.console().find(kKeptLine), std::string::npos) << fake.console();
  const std::string log = fake.FileBytes(kLogPath);
  EXPECT_EQ(AnsweredAddresses(log.substr(sizeof kOldLogRecord - 1)), std::vector<std::string>{});
  EXPECT_FALSE(fake.Exists("SPOOL/JSMITH.$MS"));
}

}  // namespace
}  // namespace mailsift::testing
