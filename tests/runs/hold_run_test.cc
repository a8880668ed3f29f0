// Whole runs with /HOLD on the in-memory platform, whose clock stands
// still: the hold folder is named from the run's start, a held name never
// replaces another, and a hold folder that cannot be made stops the run
// before the first notice of a file, in a test run too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

constexpr char kFolder[] = "MAILSIFT.HLD/20000101-000509";  // the fake clock's time

const std::string kBobSpool =
    "From ann@x.example Mon Jan  2 10:00:00 1995\r\nFrom: ann@x.example\r\n\r\nbody\r\n";

void BuildSite(FakePlatform& fake) {
  testing::Build({.password = "alice:x:Sysop:\r\n", .log_name = "LOG"}, fake);
  fake.AddFile("SPOOL/BOB", kBobSpool);
}

// Two runs in one second hold into one folder: the second BOB gets "-2".
TEST(HoldRunTest, HeldNameNeverReplacesAnother) {
  FakePlatform fake;
  BuildSite(fake);
  ASSERT_EQ(RunMailsift({"/HOLD"}, fake), 0) << fake.console();
  EXPECT_NE(fake.console().find("SPOOL/BOB held in " + std::string(kFolder) + "\n"),
            std::string::npos)
      << fake.console();
  const std::string second = kBobSpool + "From joe@y.example Tue Jan  3 10:00:00 1995\r\n\r\n";
  fake.AddFile("SPOOL/BOB", second);
  ASSERT_EQ(RunMailsift({"/HOLD"}, fake), 0) << fake.console();
  EXPECT_EQ(fake.FileBytes(std::string(kFolder) + "/BOB"), kBobSpool);
  EXPECT_EQ(fake.FileBytes(std::string(kFolder) + "/BOB-2"), second);
  EXPECT_FALSE(fake.Exists("SPOOL/BOB"));
}

// A name in the way of the hold folder stops the run as making the folder
// would, before the file's first notice; a test run sees it without making
// anything.
TEST(HoldRunTest, HoldFolderThatCannotBeMadeStopsBeforeTheFirstNotice) {
  for (const bool test_run : {false, true}) {
    SCOPED_TRACE(test_run ? "test run" : "run");
    FakePlatform fake;
    BuildSite(fake);
    fake.AddFile("MAILSIFT.HLD", "not a folder");
    const std::vector<std::string> arguments =
        test_run ? std::vector<std::string>{"/HOLD", "/TEST"} : std::vector<std::string>{"/HOLD"};
    EXPECT_EQ(RunMailsift(arguments, fake), 3);
    EXPECT_EQ(fake.standard_output(), "Runtime error 003 at 0001:0218.\r\n");
    EXPECT_TRUE(fake.console().ends_with(
        "Processing email to excluded user BOB@bbs.example.com\n"
        "mailsift: cannot hold a spool file in \"MAILSIFT.HLD/\": Not a directory\n"))
        << fake.console();
    EXPECT_EQ(fake.FileBytes("SPOOL/BOB"), kBobSpool);
    for (const auto& [path, bytes] : fake.Files()) {
      EXPECT_NE(path.rfind("OUT/", 0), 0u) << path << " was written";
    }
  }
}

}  // namespace
}  // namespace mailsift
