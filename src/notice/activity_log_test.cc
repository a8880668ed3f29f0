#include "notice/activity_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testing/fake_platform.h"

namespace mailsift {
namespace {

TEST(LogTimestampTest, WritesEachFieldInItsForm) {
  struct Case {
    LocalTime now;  // year, month, day, weekday, hour, minute, second
    const char* stamp;
  };
  const Case cases[] = {
      {{2000, 1, 1, 6, 0, 5, 9}, "Sat, 1 Jan 00 0:05:09"},
      {{1995, 3, 7, 2, 14, 30, 0}, "Tue, 7 Mar 95 14:30:00"},
      {{2005, 12, 31, 6, 23, 59, 59}, "Sat, 31 Dec 05 23:59:59"},
      {{2026, 6, 10, 3, 9, 0, 0}, "Wed, 10 Jun 26 9:00:00"},
      {{1999, 11, 5, 5, 12, 7, 40}, "Fri, 5 Nov 99 12:07:40"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogTimestamp(c.now), c.stamp) << "expected " << c.stamp;
  }
}

TEST(LogTimestampTest, ReadsThePlatformClock) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  fake.set_now(LocalTime{1995, 3, 7, 2, 14, 30, 0});
  EXPECT_EQ(LogTimestamp(), "Tue, 7 Mar 95 14:30:00");
}

// One record as the log holds it, stamped with the fake clock's time.
std::string Record(const std::string& username, const std::string& address_line) {
  return "Sat, 1 Jan 00 0:05:09\r\n MAILSIFT: incoming mail to " + username + " was returned\r\n" +
         address_line + "\r\n\r\n";
}

// The names' control bytes become blanks and a line is cut at 255.
TEST(ActivityLogTest, WritesOneRecordPerNoticeAndNothingWithoutALog) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  ActivityLog log;
  log.Open("LOG");
  log.WriteRecord("BOB", "a@a.example");
  log.WriteRecord(std::string("BO\x1b") + "B", std::string(300, 'x'));
  log.Close();
  const std::string long_line = " (Notice sent to " + std::string(300, 'x');
  EXPECT_EQ(fake.FileBytes("LOG"), Record("BOB", " (Notice sent to a@a.example)") +
                                       Record("BO B", long_line.substr(0, 255)));

  ActivityLog no_log;
  no_log.Open("*");
  no_log.WriteRecord("BOB", "a@a.example");
  no_log.Sync();
  no_log.Close();
  EXPECT_EQ(fake.Files().size(), 1u);
  EXPECT_EQ(fake.standard_output(), "");
}

// A log that is there is appended to; one that is not is created.
TEST(ActivityLogTest, KeepsTheRecordsOfEarlierRuns) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  fake.AddFile("OLD", "earlier\r\n");
  ActivityLog old_log;
  old_log.Open("OLD");
  old_log.WriteRecord("BOB", "a@a.example");
  old_log.Close();
  EXPECT_EQ(fake.FileBytes("OLD"), "earlier\r\n" + Record("BOB", " (Notice sent to a@a.example)"));

  ActivityLog new_log;
  new_log.Open("NEW");
  new_log.Close();
  EXPECT_TRUE(fake.Exists("NEW"));
  EXPECT_EQ(fake.FileBytes("NEW"), "");
}

}  // namespace
}  // namespace mailsift
