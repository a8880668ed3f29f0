// Whole runs on the in-memory platform whose lists hold tens of thousands of
// entries: the accounts, the header copy, the batches of one file. Only
// memory limits them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

// "U00042" and the like: names that sort in the order of their numbers.
std::string Numbered(const char* prefix, int i) {
  std::string digits = std::to_string(i);
  return prefix + std::string(5 - digits.size(), '0') + digits;
}

// A site with OUT/ as the outbound directory, no log and an empty spool.
void BuildSite(FakePlatform& fake, const std::string& except, const std::string& password) {
  testing::Build({.except = except, .password = password, .ftp_name = "ftp"}, fake);
}

const char kMessage[] = "From far@away.example Mon\r\nFrom: far@away.example\r\n\r\nbody\r\n";

// 17,000 accounts, all but the last two excluded too: the last name of
// EXCEPT is screened, the last username of PASSWORD is known and the last
// User-ID can be the postmaster.
TEST(LargeListsTest, PasswordOf17000Accounts) {
  constexpr int kAccounts = 17000;
  std::string password;
  std::string except;
  for (int i = 0; i < kAccounts; ++i) {
    password += Numbered("u", i) + ":x:" + Numbered("Id", i) + ":\r\n";
    if (i < kAccounts - 2) except += Numbered("U", i) + "\r\n";
  }
  FakePlatform fake;
  BuildSite(fake, except, password);
  fake.AddFile("SPOOL/U16997", kMessage);  // excluded
  fake.AddFile("SPOOL/U16999", kMessage);  // known, not excluded
  fake.AddFile("SPOOL/NOBODY", kMessage);  // unknown

  ASSERT_EQ(RunMailsift({"id16999", "/ALL"}, fake), 0) << fake.standard_output();

  const std::string& console = fake.console();
  EXPECT_NE(console.find("Processing email to excluded user U16997@"), std::string::npos);
  EXPECT_NE(console.find("Processing email to unknown user NOBODY@"), std::string::npos);
  EXPECT_EQ(console.find("user U16999@"), std::string::npos);
  const std::string summary =
      "3 spool files examined:\n2 batches to 1/1 excluded/unknown IDs, 2 NDNs returned.\n";
  ASSERT_GE(console.size(), summary.size());
  EXPECT_EQ(console.substr(console.size() - summary.size()), summary);
  // The postmaster as PASSWORD spells it.
  EXPECT_NE(fake.FileBytes("OUT/$NDN0001").find("{MBBS: Id16999}\r\n"), std::string::npos);
  EXPECT_TRUE(fake.Exists("SPOOL/U16999"));
}

TEST(LargeListsTest, HeaderOf20000LinesIsCopiedWhole) {
  FakePlatform fake;
  BuildSite(fake, "BOB\r\n", "alice:x:Sysop:\r\n");
  std::string header = "From far@away.example Mon\r\n";
  for (int i = 0; i < 19998; ++i) header += "Received: hop " + std::to_string(i) + "\r\n";
  header += "\r\n";
  fake.AddFile("SPOOL/BOB", header + "body\r\n");

  ASSERT_EQ(RunMailsift({}, fake), 0) << fake.standard_output();

  const std::string notice = fake.FileBytes("OUT/$NDN0001");
  const std::string copy_start = "Original message header follows:\r\n----\r\n";
  const std::size_t at = notice.find(copy_start);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(notice.substr(at + copy_start.size()), header);
  EXPECT_FALSE(fake.Exists("SPOOL/BOB"));
}

// One file of 16,500 return addresses: every batch is made, and counted
// before the first notice, which finds only 9,999 notice names: the run
// stops with failure 5 before anything is written for the file, which
// stays. A file of 9,999 return addresses then takes every number from 1 to
// 9999. Without links each notice is one exclusive create, which keeps ten
// thousand of them quick; the linking is shown in ndn_run_test.cc.
TEST(LargeListsTest, FileOf16500ReturnAddresses) {
  auto spool_of = [](int addresses) {
    std::string spool;
    for (int i = addresses; i-- > 0;) {
      spool += "From " + Numbered("S", i) + "@X.EXAMPLE\r\n\r\nbody\r\n";
    }
    return spool;
  };
  FakePlatform fake;
  BuildSite(fake, "BOB\r\n", "alice:x:Sysop:\r\n");
  const std::string spool = spool_of(16500);
  fake.AddFile("SPOOL/BOB", spool);
  fake.set_links_supported(false);

  EXPECT_EQ(RunMailsift({"/KEEP"}, fake), 5);

  EXPECT_EQ(fake.standard_output(), "Runtime error 005 at 0001:01F0.\r\n");
  const std::string end =
      "Processing email to excluded user BOB@bbs.example.com\n"
      "mailsift: cannot create 16500 notices in \"OUT/\": only 9999 notice names are free\n";
  ASSERT_GE(fake.console().size(), end.size());
  EXPECT_EQ(fake.console().substr(fake.console().size() - end.size()), end);
  EXPECT_EQ(fake.Files().size(), 6u);  // setup files and the spool file
  EXPECT_EQ(fake.FileBytes("SPOOL/BOB"), spool);

  fake.AddFile("SPOOL/BOB", spool_of(9999));
  EXPECT_EQ(RunMailsift({"/KEEP"}, fake), 0) << fake.standard_output();
  EXPECT_NE(fake.FileBytes("OUT/$NDN0001").find("To: IN: S00000@X.EXAMPLE\r\n"), std::string::npos);
  EXPECT_NE(fake.FileBytes("OUT/$NDN9999").find("To: IN: S09998@X.EXAMPLE\r\n"), std::string::npos);
  EXPECT_EQ(fake.Files().size(), 6u + 9999u);  // setup files, the spool file, notices
}

}  // namespace
}  // namespace mailsift
