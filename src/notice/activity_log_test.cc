#include "notice/activity_log.h"

#include <string>

#include <gtest/gtest.h>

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

TEST(LogLineTest, CutsALineAt255AndWritesNothingWithoutALog) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  RunState run;
  run.Config.LogName = "LOG";
  OpenActivityLog(run);
  LogLine(run, std::string(300, 'x'));
  LogLine(run, "");
  LogLine(run, std::string(255, 'y'));
  CloseActivityLog(run);
  EXPECT_EQ(fake.FileBytes("LOG"),
            std::string(255, 'x') + "\r\n\r\n" + std::string(255, 'y') + "\r\n");

  RunState no_log;  // LogName "*"
  OpenActivityLog(no_log);
  LogLine(no_log, "text");
  EndLogRecord(no_log);
  CloseActivityLog(no_log);
  EXPECT_EQ(fake.Files().size(), 1u);
  EXPECT_EQ(fake.standard_output(), "");
}

}  // namespace
}  // namespace mailsift
