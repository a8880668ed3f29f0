// The alias file has a fixed absolute path, /UUPLUS/LIB/ALIASES. The runs
// here reach it through the in-memory platform only, so no test reads or
// writes anything under /UUPLUS on the machine that runs them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

// A site in memory whose every required file is in place; the alias file is
// added by each test that wants it.
class AliasFileTest : public ::testing::Test {
 protected:
  static constexpr const char* kMessage =
      "From far@away.example Mon Jan  1 00:00:00 1995\r\n"
      "From: far@away.example\r\n"
      "\r\n"
      "body\r\n";

  void SetUp() override {
    testing::Build({.password = "alice:x:Sysop:\r\n", .ftp_name = "ftp"}, fake_);
  }

  void AddAliasFile(const std::string& bytes) {
    fake_.AddDirectory("/UUPLUS/LIB");
    fake_.AddFile(testing::kAliasFile, bytes);
  }

  // Runs go through the fault wrapper so that hooks and planned failures take effect, while the
  // files and the console are read back from fake_.
  int Run(const std::vector<std::string>& arguments) { return RunMailsift(arguments, faults_); }

  FakePlatform fake_;
  // Declared after fake_ because members are constructed in that order and this one wraps it.
  FaultPlatform faults_{fake_};
};

TEST_F(AliasFileTest, AliasLinesAddKnownNamesCutToEightCharacters) {
  const std::string aliases =
      "ALIAS WebmasterOfSite root\r\n"
      "alias alice postmaster\r\n"  // known already: still counted
      "# ALIAS comment\r\n"
      " \tAlias news usenet\r\n"
      "ALIASES foo bar\r\n"
      "ALIAS\r\n";  // no second word: the empty name, counted
  AddAliasFile(aliases);
  for (const char* name : {"WEBMASTE", "WEBMASTER", "NEWS", "FOO"}) {
    fake_.AddFile(std::string("SPOOL/") + name, kMessage);
  }

  EXPECT_EQ(Run({"/ALL"}), 0);

  const std::string& console = fake_.console();
  EXPECT_NE(console.find(" * NDN.ASC File not found, using default notice text *\n"
                         " * Appending Postmaster Aliases (4) *\n\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Processing email to unknown user WEBMASTER@bbs.example.com\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Processing email to unknown user FOO@bbs.example.com\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("user WEBMASTE@"), std::string::npos) << console;
  EXPECT_EQ(console.find("user NEWS@"), std::string::npos) << console;
  EXPECT_NE(console.find("4 spool files examined:\n2 batches to 0/2 excluded/unknown IDs, "
                         "2 NDNs returned.\n"),
            std::string::npos)
      << console;
  EXPECT_TRUE(fake_.Exists("SPOOL/WEBMASTE"));
  EXPECT_TRUE(fake_.Exists("SPOOL/NEWS"));
  EXPECT_FALSE(fake_.Exists("SPOOL/WEBMASTER"));
  EXPECT_FALSE(fake_.Exists("SPOOL/FOO"));
  EXPECT_EQ(fake_.FileBytes(testing::kAliasFile), aliases);  // read, never written
}

// POSTMASTER, POSTMAST and ABUSE are known with /ALL whatever the alias
// file says, and are no part of its count; EXCEPT still screens them.
TEST_F(AliasFileTest, PostmasterAndAbuseAreAlwaysKnown) {
  struct Case {
    const char* what;
    const char* aliases;  // nullptr: no alias file
    const char* except;
    const char* count_line;
  };
  const Case cases[] = {
      {"no alias file", nullptr, "BOB\r\n", " * No Postmaster Alias file found *\n"},
      {"an alias file without them", "ALIAS news usenet\r\n", "BOB\r\n",
       " * Appending Postmaster Aliases (1) *\n"},
      {"an alias file with one", "ALIAS postmaster root\r\n", "BOB\r\n",
       " * Appending Postmaster Aliases (1) *\n"},
      {"excluded", nullptr, "abuse\r\nPostmast\r\n", " * No Postmaster Alias file found *\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    testing::Build({.except = c.except,
                    .password = "alice:x:Sysop:\r\n",
                    .ftp_name = "ftp",
                    .aliases = c.aliases == nullptr ? "" : c.aliases},
                   fake);
    for (const char* name : {"POSTMASTER", "POSTMAST", "ABUSE", "postmaster.", "Abuse"}) {
      fake.AddFile(std::string("SPOOL/") + name, kMessage);
    }
    EXPECT_EQ(RunMailsift({"/ALL"}, fake), 0);
    const bool excluded = std::string(c.except) != "BOB\r\n";
    EXPECT_NE(fake.console().find(c.count_line), std::string::npos) << fake.console();
    // ABUSE, POSTMAST and the spelling of each in another letter case.
    const std::string summary = excluded ? "5 spool files examined:\n3 batches to 3/0 "
                                           "excluded/unknown IDs, 3 NDNs returned.\n"
                                         : "5 spool files examined:\n0 batches to 0/0 "
                                           "excluded/unknown IDs, 0 NDNs returned.\n";
    EXPECT_NE(fake.console().find(summary), std::string::npos) << fake.console();
    EXPECT_TRUE(fake.Exists("SPOOL/POSTMASTER"));
    EXPECT_TRUE(fake.Exists("SPOOL/postmaster."));
    EXPECT_EQ(fake.Exists("SPOOL/ABUSE"), !excluded);
    EXPECT_EQ(fake.Exists("SPOOL/Abuse"), !excluded);
    EXPECT_EQ(fake.Exists("SPOOL/POSTMAST"), !excluded);
  }
}

// A UTF-8 byte-order mark, as Windows editors write it, is no part of the
// first line: its alias counts as the others do.
TEST_F(AliasFileTest, ByteOrderMarkIsNoPartOfTheFirstLine) {
  AddAliasFile(
      "\xEF\xBB\xBF"
      "ALIAS news usenet\r\n");
  fake_.AddFile("SPOOL/NEWS", kMessage);
  EXPECT_EQ(Run({"/ALL"}), 0);
  EXPECT_NE(fake_.console().find(" * Appending Postmaster Aliases (1) *\n"), std::string::npos)
      << fake_.console();
  EXPECT_TRUE(fake_.Exists("SPOOL/NEWS"));
}

// An empty file still gets the count line, with 0, unlike a missing one.
TEST_F(AliasFileTest, FileWithoutAliasLinesCountsNone) {
  AddAliasFile("");
  EXPECT_EQ(Run({"/ALL"}), 0);
  EXPECT_NE(fake_.console().find(" * Appending Postmaster Aliases (0) *\n"), std::string::npos)
      << fake_.console();
}

// ALICE has an account and FTP is the FTPNAME of FTP.CFG, so neither needs an alias and no batch
// is made.
TEST_F(AliasFileTest, MissingFileIsReportedAndTheRunGoesOn) {
  fake_.AddFile("SPOOL/ALICE", kMessage);
  fake_.AddFile("SPOOL/FTP", kMessage);
  EXPECT_EQ(Run({"/ALL"}), 0);
  const std::string& console = fake_.console();
  EXPECT_NE(console.find(" * NDN.ASC File not found, using default notice text *\n"
                         " * No Postmaster Alias file found *\n\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("Appending"), std::string::npos) << console;
  EXPECT_NE(console.find("0 batches to 0/0 excluded/unknown IDs, 0 NDNs returned.\n"),
            std::string::npos)
      << console;
}

// Without /ALL mail to unknown users is not screened, so the lists of further known names are not
// needed and POSTMASTER stays in the spool.
TEST_F(AliasFileTest, WithoutAllNeitherFtpConfigNorAliasFileIsTouched) {
  AddAliasFile("ALIAS PostmasterOfSite root\r\n");
  fake_.AddFile("SPOOL/POSTMASTER", kMessage);
  std::vector<std::string> touched;
  faults_.before_operation = [&](FaultPlatform::Op, const std::string& path) {
    if (path.find("ALIASES") != std::string::npos || path.find("FTP.CFG") != std::string::npos) {
      touched.push_back(path);
    }
  };
  EXPECT_EQ(Run({}), 0);
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(touched.empty()) << touched.front();
  EXPECT_EQ(fake_.console().find("Postmaster Alias"), std::string::npos) << fake_.console();
  EXPECT_TRUE(fake_.Exists("SPOOL/POSTMASTER"));
}

TEST_F(AliasFileTest, ReadFailureLeavesTheCountLineOpen) {
  AddAliasFile("ALIAS PostmasterOfSite root\r\n");
  // Index 0 fails the first read of a path containing ALIASES; opening the file still succeeds, so
  // the count line has been started by then.
  faults_.FailAt(FaultPlatform::Op::kRead, EIO, 0, "ALIASES");
  EXPECT_EQ(Run({"/ALL"}), 162);
  const std::string& console = fake_.console();
  // The unfinished row stays as it was; the line naming the failure follows.
  const std::string end =
      " * Appending Postmaster Aliases (\n"
      "mailsift: cannot read \"\\UUPLUS\\LIB\\ALIASES\": Input/output error\n";
  // A shorter console would make the subtraction below wrap around and substr throw.
  ASSERT_GE(console.size(), end.size());
  EXPECT_EQ(console.substr(console.size() - end.size()), end) << console;
  EXPECT_EQ(fake_.standard_output(), "Runtime error 162 at 0001:0132.\r\n");
}

}  // namespace
}  // namespace mailsift
