// The real binary with its standard streams closed or failing: no file the
// run opens takes a standard stream's place, and a failure is told on the
// console when standard output cannot take its message. And failures of
// the system that the run must not take for something else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What a standard stream of the run is.
enum class Stream {
  kCaptured,  // a file the test reads afterwards (/dev/null for input)
  kClosed,
  kFull,        // /dev/full: every write fails with ENOSPC
  kBrokenPipe,  // a pipe whose reader has gone
};

struct Streams {
  Stream input = Stream::kCaptured;
  Stream output = Stream::kCaptured;
  Stream error = Stream::kCaptured;
};

// The descriptors the child's streams are made from, all above 2, so that
// closing one stream cannot close another's source.
struct Sources {
  int captured;  // the file for kCaptured
  int full;
  int broken;  // the write end of a pipe without reader
};

void Attach(int fd, Stream stream, const Sources& sources) {
  switch (stream) {
    case Stream::kCaptured: dup2(sources.captured, fd); break;
    case Stream::kClosed: close(fd); break;
    case Stream::kFull: dup2(sources.full, fd); break;
    case Stream::kBrokenPipe: dup2(sources.broken, fd); break;
  }
}

int Above2(int fd) { return fcntl(fd, F_DUPFD, 10); }

// Runs the binary in `site` with `streams`; what a closed or failing stream
// would have carried reads as empty.
RunResult RunWithStreams(const Site& site, const Streams& streams) {
  char out_name[] = "/tmp/mailsift-out-XXXXXX";
  char err_name[] = "/tmp/mailsift-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // no reader
  const pid_t child = fork();
  if (child == 0) {
    const int full = Above2(open("/dev/full", O_WRONLY));
    const int broken = Above2(pipe_ends[1]);
    const Sources input{Above2(open("/dev/null", O_RDONLY)), full, broken};
    const Sources output{Above2(out_fd), full, broken};
    const Sources error{Above2(err_fd), full, broken};
    Attach(STDIN_FILENO, streams.input, input);
    Attach(STDOUT_FILENO, streams.output, output);
    Attach(STDERR_FILENO, streams.error, error);
    for (const int source : {input.captured, output.captured, error.captured, full, broken}) {
      close(source);
    }
    if (chdir(site.root().c_str()) != 0) _exit(126);
    setenv("LANG", testing::kSiteLocale, 1);
    setenv("LC_ALL", testing::kSiteLocale, 1);
    const std::string binary = BinaryPath();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  RunResult result;
  int status = 0;
  waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  result.standard_output = ReadWholeFile(out_name);
  result.console = ReadWholeFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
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
    Streams streams;
  };
  const Case cases[] = {
      {"standard input closed", {Stream::kClosed, Stream::kCaptured, Stream::kCaptured}},
      {"standard output closed", {Stream::kCaptured, Stream::kClosed, Stream::kCaptured}},
      {"standard error closed", {Stream::kCaptured, Stream::kCaptured, Stream::kClosed}},
      {"all three closed", {Stream::kClosed, Stream::kClosed, Stream::kClosed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "MAILSIFT.LOG");
    site.File("MAILSIFT.LOG", kOldRecord).File("SPOOL/BOB", kMessage);
    const RunResult result = RunWithStreams(site, c.streams);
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
    if (c.streams.error == Stream::kCaptured) {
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
    const RunResult result = RunWithStreams(site, {Stream::kCaptured, c.output, Stream::kCaptured});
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
