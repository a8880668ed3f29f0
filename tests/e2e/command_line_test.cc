/*
 * Runs the real program with different command lines and compares exit code, console text,
 * standard output and site files with what each should give. A test prepares a Site, calls Run,
 * which returns a RunResult, and may then read back notices or spool files. Expected consoles are
 * built from Banner() plus the text that follows, so most checks are exact, byte for byte. The
 * exit code tells the stages apart: 1 for the usage screen, 2 for a missing setup file, 3 for a
 * postmaster not in the password file, 5 or 101 for a run-time error.
 */
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

// The usage screen as the console shows it, after the banner.
std::string UsageScreen() {
  // The same 74 columns are drawn with another character in a UTF-8 locale, so the help test below
  // builds its own line of that width; change both together.
  const std::string separator = std::string(74, '-') + "\n";
  return "\n"
         "MAILSIFT\n" +
         separator +
         "Purpose: To screen incoming MG/I mail files and return Non-Delivery\n"
         " Notices to the originator for internet usernames in a screening file.\n"
         " The exclusion file (\"EXCEPT\") must reside in the same directory as\n"
         " the Internet PASSWORD file. This program also requires the MG/I setup\n"
         " files SPLITM.CFG and UUBBOUT.CFG to be present in the current directory\n"
         "\n"
         " The EXCEPT file must contain the Internet usernames of the accounts you\n"
         " want to have returned, one name per line.\n" +
         separator +
         "Usage:\n"
         "\n"
         " MAILSIFT [<Postmaster>] [/NOHEADER] [/ALL]\n"
         "\n"
         " where the optional parameter, <Postmaster> is the User-ID to be used for\n"
         " the Non-Delivery Notice message, \"SYSOP\" if omitted. Name must be in the\n"
         " system password file. /NOHEADER prevents inclusion a copy of the original\n"
         " message header in the Non-Delivery Notice. /ALL creates NDNs for any mail\n"
         " directed to an internet username not in the PASSWORD file.\n" +
         separator;
}

// One message whose return address is joe@far.example.
const char kMessage[] =
    "From joe@far.example Mon Jan  2 10:00:00 1995\r\n"
    "From: Joe <joe@far.example>\r\n"
    "Subject: hello\r\n"
    "\r\n"
    "body\r\n"
    "\r\n";

// A question mark anywhere in a word is enough, as in "a?b". Otherwise an option fails by being
// too short ("/A"), too long ("/NOHEADERS") or unknown, and one bad word outweighs the good ones
// beside it: "/ALL /BAD" still ends with code 1.
TEST(CommandLineTest, UsageScreenForHelpAndUnknownOptions) {
  const std::vector<std::vector<std::string>> triggers = {
      {"/?"},
      {"?"},
      {"sysop?"},
      {"a?b"},
      {"/NOHEAD"},
      {"/A"},
      {"/"},
      {"-"},
      {"-x"},
      {"/NOHEADERS"},
      {"/ALL", "/BAD"},
      {"jim", "-keep2"},
      {"/KEEP", "x?"},
      {"/noh", "/al"},
  };
  Site site;
  site.Standard();
  for (const std::vector<std::string>& arguments : triggers) {
    const RunResult result = site.Run(arguments);
    // The offending word comes last in the mixed lists, so it names the case best when a check
    // fails.
    const std::string what = arguments.back();
    EXPECT_EQ(result.exit_code, 1) << what;
    EXPECT_EQ(result.console, Banner() + UsageScreen()) << what;
    EXPECT_EQ(result.standard_output, "") << what;
  }
}

// --help and --version answer on standard output with exit code 0, after
// the banner on the console, as the console renders bytes; -help and -h are
// unknown options still, and --version is no postmaster.
TEST(CommandLineTest, HelpAndVersionAnswerOnStandardOutput) {
  Site site;  // no setup files: nothing is looked at
  // The version answer is the banner's first line with its line feed, hence the + 1. Taking it
  // from Banner() keeps the test valid when the version changes.
  const std::string version = Banner().substr(0, Banner().find('\n') + 1);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string standard_output;
    std::string console;
  };
  // The two long options ignore case, and "/-help" counts as "--help". They win over an unknown
  // option later on the line ("/BAD"), but not over a question mark in the word itself: "--help?"
  // gives the usage screen on the console and code 1.
  const Case cases[] = {
      {{"--help"}, 0, UsageScreen(), Banner()},
      {{"--HELP"}, 0, UsageScreen(), Banner()},
      {{"/-help"}, 0, UsageScreen(), Banner()},
      {{"/ALL", "--help", "/BAD"}, 0, UsageScreen(), Banner()},
      {{"--version"}, 0, version, Banner()},
      {{"--Version", "jim"}, 0, version, Banner()},
      {{"-help"}, 1, "", Banner() + UsageScreen()},
      {{"-h"}, 1, "", Banner() + UsageScreen()},
      {{"-V"}, 1, "", Banner() + UsageScreen()},
      {{"--help?"}, 1, "", Banner() + UsageScreen()},
  };
  for (const Case& c : cases) {
    const RunResult result = site.Run(c.arguments);
    const std::string what = c.arguments.front();
    EXPECT_EQ(result.exit_code, c.exit_code) << what;
    EXPECT_EQ(result.standard_output, c.standard_output) << what;
    EXPECT_EQ(result.console, c.console) << what;
  }
#ifndef _WIN32
  // In a UTF-8 locale the separator is the box-drawing line, as on the
  // console. (On Windows a redirected console is written as ASCII.)
  const RunResult utf8 = site.Run({"--help"}, "C.UTF-8");
  // Each glyph takes three bytes in UTF-8, so the line is 222 bytes long but still 74 columns
  // wide.
  std::string line;
  for (int i = 0; i < 74; ++i) line += "\xE2\x94\x80";
  EXPECT_NE(utf8.standard_output.find("\nMAILSIFT\n" + line + "\n"), std::string::npos)
      << utf8.standard_output;
#endif
}

#ifndef _WIN32
// A standard output that cannot take the answer is a run-time failure.
TEST(CommandLineTest, HelpToAFullStandardOutputIsAFailure) {
  // Not every system has this device, so its absence skips the test instead of failing it.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Site site;
  Launch launch;
  launch.output = Stream::kFull;
  const RunResult result = site.Run({"--help"}, launch);
  EXPECT_EQ(result.exit_code, 101);
  // The run-time error line appears on the console here, as standard output cannot take it; in the
  // read-only spool test below the same kind of line arrives on standard output.
  EXPECT_EQ(result.console, Banner() +
                                "Runtime error 101 at 0001:0164.\n"
                                "mailsift: cannot write to standard output: No space left on "
                                "device\n");
}
#endif

TEST(CommandLineTest, UsageScreenComesBeforeAnyFileIsLookedAt) {
  Site site;  // no setup files at all
  for (const char* argument : {"/?", "/X"}) {
    // The bad word stands between a postmaster and a valid option. Code 1, not 2 or 3, shows that
    // neither the missing setup files nor the name "jim" was checked first.
    const RunResult result = site.Run({"jim", argument, "/ALL"});
    EXPECT_EQ(result.exit_code, 1) << argument;
    EXPECT_EQ(result.console, Banner() + UsageScreen()) << argument;
  }
  // An empty tree proves that the two runs also created nothing, such as a log.
  EXPECT_EQ(site.Tree(), (std::map<std::string, std::string>{}));
}

// Covers what the parser lets through: either prefix, any case, the short form "/NOH", a repeated
// "/ALL", and options after the postmaster.
TEST(CommandLineTest, AcceptedOptionsDoNotShowUsage) {
  const std::vector<std::vector<std::string>> accepted = {
      {},
      {"/NOHEADER"},
      {"/noheader"},
      {"/NOH"},
      {"-noh"},
      {"/ALL"},
      {"-all"},
      {"/All"},
      {"/KEEP"},
      {"sysop"},
      {"Sysop", "/KEEP", "/ALL", "/ALL"},
  };
  Site site;
  // This layout leaves the spool empty, as the summary test shows with its 0 files examined, so no
  // run has mail to consume and one site serves all cases.
  site.Build({.ftp_name = "ftp"});
  for (const std::vector<std::string>& arguments : accepted) {
    const RunResult result = site.Run(arguments);
    // front() on an empty vector is undefined, so the case without arguments needs a label of its
    // own.
    const std::string what = arguments.empty() ? "(none)" : arguments.front();
    EXPECT_EQ(result.exit_code, 0) << what << "\n" << result.console;
    EXPECT_EQ(result.console.find("Usage:"), std::string::npos) << what;
  }
}

// The two password files are mirror images. The first holds the User-ID "jack" but not "jim", so
// success means that "jim" was ignored; the second holds only "jim", so the run must fail on
// "jack".
TEST(CommandLineTest, LastPlainParameterIsThePostmaster) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\njackie:x:jack:\r\n");
  const RunResult runs = site.Run({"jim", "jack"});
  EXPECT_EQ(runs.exit_code, 0) << runs.console;

  // The login names "jackie" and "jimmy" differ from the User-IDs in the third field, which shows
  // that the third field is the one matched.
  site.File("PW/PASSWORD", "alice:x:Sysop:\r\njimmy:x:jim:\r\n");
  const RunResult stops = site.Run({"jim", "jack"});
  // The message quotes the name in upper case, though it was typed as "jack".
  EXPECT_EQ(stops.exit_code, 3);
  // The check stops in setup: no empty line and no summary follow.
  EXPECT_EQ(stops.console, Banner() +
                               "\a\n"
                               "** ERROR: User-ID \"JACK\" is not in password file\n"
                               "\n"
                               "for help, type MAILSIFT ?\n");
  EXPECT_EQ(stops.standard_output, "");
}

// The postmaster is typed "jim" but stored as "Jim". Finding the stored spelling in the notice
// shows that the lookup ignores case and that the notice takes its name from the password file.
TEST(CommandLineTest, OptionsMayStandAroundThePostmaster) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\njimmy:x:Jim:\r\n");
  site.File("SPOOL/BOB", kMessage);
  const RunResult result = site.Run({"/keep", "jim", "/noh"});
  ASSERT_EQ(result.exit_code, 0) << result.console;
  EXPECT_TRUE(site.Exists("SPOOL/BOB"));  // /KEEP
  const std::string notice = site.Read("OUT/$NDN0001");
  EXPECT_NE(notice.find("Jim"), std::string::npos) << notice;  // the stored User-ID
  EXPECT_EQ(notice.find("Original message header follows:"), std::string::npos) << notice;
}

TEST(CommandLineTest, SummaryWithAndWithoutAll) {
  Site site;
  site.Build({.ftp_name = "ftp"});
  const RunResult plain = site.Run();
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.console, Banner() + kDefaultTemplateLine +
                               "\n"  // closes setup
                               "\n"  // closes the scan
                               "\n"  // opens the summary
                               "0 spool files examined:\n"
                               "0 batches to 0 excluded IDs, 0 NDNs returned.\n");

  // With /ALL the summary changes its wording even when all counts are zero: "0/0 excluded/unknown
  // IDs" replaces "0 excluded IDs".
  const RunResult all = site.Run({"/ALL"});
  EXPECT_EQ(all.exit_code, 0);
  EXPECT_NE(all.console.find("\n\n0 spool files examined:\n"
                             "0 batches to 0/0 excluded/unknown IDs, 0 NDNs returned.\n"),
            std::string::npos)
      << all.console;

  // ALICE is known from PASSWORD; CAROL is unknown but screened only with /ALL.
  site.File("SPOOL/BOB", kMessage).File("SPOOL/ALICE", kMessage).File("SPOOL/CAROL", kMessage);
  // /KEEP leaves the three files in place for the next run. All three are examined, but only BOB
  // is answered: 1 batch, 1 excluded ID, 1 notice.
  const RunResult counted = site.Run({"/KEEP"});
  EXPECT_NE(counted.console.find("\n3 spool files examined:\n"
                                 "1 batches to 1 excluded IDs, 1 NDNs returned.\n"),
            std::string::npos)
      << counted.console;
  // The same files now give 2 batches, BOB as excluded and CAROL as unknown, and 2 notices. ALICE
  // adds only to the files examined. The notice from the run before is not counted again.
  const RunResult counted_all = site.Run({"/KEEP", "/ALL"});
  EXPECT_NE(counted_all.console.find("\n3 spool files examined:\n"
                                     "2 batches to 1/1 excluded/unknown IDs, 2 NDNs returned.\n"),
            std::string::npos)
      << counted_all.console;
}

TEST(CommandLineTest, ReadOnlySpoolFileEndsInRuntimeError5) {
  Site site;
  site.Standard();
  site.File("SPOOL/BOB", kMessage).ReadOnly("SPOOL/BOB");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 5);
  // The file could not be deleted after its notice, so it stops at the
  // deletion's place before the notice is written; the file stays.
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:01C8.\r\n");
  // No notice may be left behind: with the file still in the spool, a later run would answer the
  // same message a second time.
  EXPECT_EQ(site.FilesIn("OUT/"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
  // The console ends at the error, with no " Creating NDN to:" line and no summary.
  EXPECT_EQ(result.console, Banner() + kDefaultTemplateLine +
                                "\n"
                                "scanning SPOOL/BOB\n"
                                "Processing email to excluded user BOB@bbs.example.com\n"
                                "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n");
}

// Nothing is built in this site, so the run stops at the first required file it misses. Unlike a
// run-time error, a setup error leaves standard output empty.
TEST(CommandLineTest, StopInSetupWritesNoSummary) {
  Site site;
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.console, Banner() +
                                "\n"
                                "** ERROR: missing required file \"SPLITM.CFG\"\n"
                                "\n"
                                "for help, type MAILSIFT ?\n");
  EXPECT_EQ(result.standard_output, "");
}

}  // namespace
}  // namespace mailsift::testing
