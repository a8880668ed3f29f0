// The real binary with its standard streams closed or failing: no file the
// run opens takes a standard stream's place, and a failure is told on the
// console when standard output cannot take its message. And failures of
// the system that the run must not take for something else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

// The run with these standard streams; what a closed or failing stream
// would have carried reads as empty.
Launch WithStreams(Stream input, Stream output, Stream error) {
  Launch launch;
  launch.input = input;
  launch.output = output;
  launch.error = error;
  return launch;
}

const std::vector<std::string> kHeader = {
    "From joe@far.example Mon Jan  2 10:00:00 1995",
    "From: Joe <joe@far.example>",
    "Date: Mon, 2 Jan 1995 10:00:00 +0000",
    "",
};
const std::string kMessage = CrLfLines(kHeader) + "body\r\n";

const char kOldRecord[] =
    "Mon, 2 Jan 95 9:00:00\r\n"
    " MAILSIFT: incoming mail to BOB was returned\r\n"
    " (Notice sent to old@far.example)\r\n"
    "\r\n";

std::string NewRecord() {
  return std::string(kLogTimestampPattern) +
         "\r\n MAILSIFT: incoming mail to BOB was returned\r\n"
         " \\(Notice sent to joe@far\\.example\\)\r\n\r\n";
}

std::string ScreenedConsole() {
  return Banner() + kDefaultTemplateLine +
         "\n"
         "scanning SPOOL/BOB\n"
         "Processing email to excluded user BOB@bbs.example.com\n"
         " Creating NDN to: joe@far.example\n";
}

TEST(FailuresTest, ClosedStandardStreamsAreTakenByNoFile) {
  struct Case {
    const char* what;
    Launch launch;
  };
  const Case cases[] = {
      {"standard input closed", WithStreams(Stream::kClosed, Stream::kCaptured, Stream::kCaptured)},
      {"standard output closed",
       WithStreams(Stream::kCaptured, Stream::kClosed, Stream::kCaptured)},
      {"standard error closed", WithStreams(Stream::kCaptured, Stream::kCaptured, Stream::kClosed)},
      {"all three closed", WithStreams(Stream::kClosed, Stream::kClosed, Stream::kClosed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "MAILSIFT.LOG");
    site.File("MAILSIFT.LOG", kOldRecord).File("SPOOL/BOB", kMessage);
    const RunResult result = site.Run({}, c.launch);
    EXPECT_EQ(result.exit_code, 0) << result.console;
    // The log and the notice hold what they always hold, and no console text.
    const std::string log = site.Read("MAILSIFT.LOG");
    ASSERT_EQ(log.rfind(kOldRecord, 0), 0u) << log;
    EXPECT_TRUE(std::regex_match(log.substr(sizeof kOldRecord - 1), std::regex(NewRecord())))
        << log;
    EXPECT_EQ(site.Read("OUT/$NDN0001"),
              DefaultNotice("joe@far.example", "Mon, 2 Jan 1995 10:00:00 +0000",
                            "BOB@bbs.example.com", kHeader));
    EXPECT_FALSE(site.Exists("SPOOL/BOB"));
    if (c.launch.error == Stream::kCaptured) {
      EXPECT_NE(result.console.find(" 1 NDNs returned.\n"), std::string::npos) << result.console;
    }
    EXPECT_EQ(result.standard_output, "");
  }
}

// The log on standard output, which cannot take it: the failure message,
// which cannot go there either, is a console line, and the next line says
// what failed.
TEST(FailuresTest, FailureMessageGoesToTheConsoleWhenStandardOutputFails) {
  struct Case {
    const char* what;
    Stream output;
    std::string closing_lines;
    int exit_code;
  };
  const Case cases[] = {
      {"full", Stream::kFull,
       "Runtime error 101 at 0001:0164.\n"
       "mailsift: cannot write to standard output: No space left on device\n",
       101},
      {"closed", Stream::kClosed,
       "Runtime error 162 at 0001:0164.\n"
       "mailsift: cannot write to standard output: Bad file descriptor\n",
       162},
      {"a pipe without reader", Stream::kBrokenPipe,
       "Runtime error 162 at 0001:0164.\n"
       "mailsift: cannot write to standard output: Broken pipe\n",
       162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "");
    site.File("SPOOL/BOB", kMessage);
    const RunResult result =
        site.Run({}, WithStreams(Stream::kCaptured, c.output, Stream::kCaptured));
    EXPECT_EQ(result.exit_code, c.exit_code);
    // The record failed after the notice: the file's answer is taken back
    // before the failure is told, and the spool file stays for the next run.
    EXPECT_EQ(
        result.console,
        ScreenedConsole() + "SPOOL/BOB not answered; kept for the next run\n" + c.closing_lines);
    EXPECT_EQ(site.FilesIn("OUT/"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
  }
}

// A read that the system fails: the operating system's own memory file
// gives EIO at its first byte.
TEST(FailuresTest, FailedReadNamesTheFileAndTheSystemsWords) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  Site site;
  site.Standard();
  std::filesystem::remove(std::filesystem::path(site.root()) / "PW/EXCEPT");
  std::filesystem::create_symlink("/proc/self/mem",
                                  std::filesystem::path(site.root()) / "PW/EXCEPT");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 162);
  EXPECT_EQ(result.standard_output, "Runtime error 162 at 0001:0132.\r\n");
  EXPECT_EQ(result.console, Banner() + "mailsift: cannot read \"PW/EXCEPT\": Input/output error\n");
}

// A directory the run may not list is no empty directory: the listing of
// the spool directory, and that of the outbound directory in the search for
// the next notice number, stop the run with the failure's number at the
// listing's place, before any notice is written or spool file deleted. Run
// as a user the directory's mode keeps out (root reads every directory).
TEST(FailuresTest, DirectoryTheRunMayNotListStopsTheRun) {
  std::optional<std::pair<uid_t, gid_t>> nobody;
  if (geteuid() == 0) {
    nobody = SwitchableToNobody();
    if (!nobody) GTEST_SKIP() << "running as root, and no run can be made as the user nobody";
  }
  struct Case {
    const char* directory;
    std::string console;
  };
  const Case cases[] = {
      {"SPOOL",
       Banner() + kDefaultTemplateLine + "\nmailsift: cannot list \"SPOOL/\": Permission denied\n"},
      {"OUT", Banner() + "mailsift: cannot list \"OUT/\": Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG").File("SPOOL/BOB", kMessage);
    const std::filesystem::path root = site.root();
    if (nobody) {
      site.RunAsUser(nobody->first, nobody->second);
      std::filesystem::permissions(root, std::filesystem::perms::all);  // for the log
    }
    auto before = site.Tree();
    before["LOG"] = "";  // the log is opened before either listing
    std::filesystem::permissions(root / c.directory, static_cast<std::filesystem::perms>(0333));
    const RunResult result = site.Run();
    std::filesystem::permissions(root / c.directory, static_cast<std::filesystem::perms>(0755));
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:0204.\r\n");
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(site.Tree(), before);
  }
}

}  // namespace
}  // namespace mailsift::testing
