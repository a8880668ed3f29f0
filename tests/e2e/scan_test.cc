// The spool scan end to end: which entries are examined, which are screened,
// what the console shows for each, and what is left in the spool directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

const char kMessage[] =
    "From ann@x.org Mon Jan  3 10:00:00 2000\r\n"
    "From: Ann <ann@x.org>\r\n"
    "Date: Mon, 3 Jan 2000\r\n"
    "\r\n"
    "Hello.\r\n";

// The header of kMessage as a notice copies it.
const std::vector<std::string> kMessageHeader = {"From ann@x.org Mon Jan  3 10:00:00 2000",
                                                 "From: Ann <ann@x.org>", "Date: Mon, 3 Jan 2000",
                                                 ""};

// The console up to the scan: banner and setup lines, with or without /ALL.
std::string SetupLines(bool all = false) {
  // Every expected console starts here. The alias line is printed only with /ALL, so the /ALL
  // cases hold only where no alias file exists.
  std::string setup = Banner() + kDefaultTemplateLine;
  if (all) setup += " * No Postmaster Alias file found *\n";
  return setup;
}

// Builds the closing lines from the counters. `unknown` shows only with `all`: Summary(1, 1, 1, 0,
// 1, false) ends in "1 batches to 1 excluded IDs, 1 NDNs returned.", while `all` turns the middle
// into "1/0 excluded/unknown IDs". The nouns stay plural for a count of 1.
std::string Summary(int files, int messages, int excluded, int unknown, int ndns, bool all) {
  std::string summary = std::to_string(files);
  summary += " spool files examined:\n";
  summary += std::to_string(messages);
  summary += " batches to ";
  summary += std::to_string(excluded);
  if (all) {
    summary += "/";
    summary += std::to_string(unknown);
    summary += " excluded/unknown IDs, ";
  } else {
    summary += " excluded IDs, ";
  }
  summary += std::to_string(ndns);
  summary += " NDNs returned.\n";
  return summary;
}

// The whole console of a run that ends normally: `rows` are what the scan
// left on the screen; an unscreened file's progress row is still open, and
// the scan's closing line end ends it.
std::string Console(const std::string& rows, const std::string& summary, bool all = false) {
  // The two line ends after `rows` act differently by case. An open row such as "scanning
  // SPOOL/CAROL" is ended by the first, leaving one blank line; screened rows already end in a
  // line end, so two blank lines follow them.
  return SetupLines(all) + "\n" + rows + "\n\n" + summary;
}

// The rows of one screened file, NDNs to `addresses`, deleted or kept.
std::string ScreenedRows(const std::string& name, const std::string& word, const std::string& user,
                         const std::vector<std::string>& addresses, bool deleted = true) {
  // `name` and `user` are separate because the file keeps its own spelling while the user is shown
  // upper-cased and without a trailing dot: "SPOOL/bob." goes with "BOB". The domain is fixed
  // here, so this fits only sites configured with bbs.example.com.
  std::string rows = "scanning SPOOL/" + name + "\nProcessing email to " + word + " user " + user +
                     "@bbs.example.com\n";
  // The addresses must be given in the order the notices are created; an empty list stands for a
  // screened file that got no notice.
  for (const std::string& address : addresses) rows += " Creating NDN to: " + address + "\n";
  if (deleted) rows += "SPOOL/" + name + " deleted\n";
  return rows;
}

using Files = std::map<std::string, std::string>;

// The plain path from spool file to notice. Both directories are compared as whole maps, so a
// stray file left in either one fails the test as surely as a wrong notice.
TEST(ScanSpoolTest, ExcludedFileIsAnsweredAndDeleted) {
  Site site;
  site.Standard().File("SPOOL/BOB", kMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, Console(ScreenedRows("BOB", "excluded", "BOB", {"ann@x.org"}),
                                    Summary(1, 1, 1, 0, 1, false)));
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
  EXPECT_EQ(site.FilesIn("OUT/"),
            (Files{{"OUT/$NDN0001", DefaultNotice("ann@x.org", "Mon, 3 Jan 2000",
                                                  "BOB@bbs.example.com", kMessageHeader)}}));
}

TEST(ScanSpoolTest, ScreeningDecision) {
  struct Case {
    const char* what;
    const char* name;    // the one spool file
    const char* except;  // EXCEPT
    bool all;
    const char* word;  // in the "Processing email to" line; null: not screened
    int excluded;
    int unknown;
  };
  const Case cases[] = {
      {"excluded", "BOB", "BOB\r\n", false, "excluded", 1, 0},
      {"excluded and known, /ALL", "BOB", "BOB\r\n", true, "excluded", 1, 0},
      {"unknown without /ALL", "CAROL", "BOB\r\n", false, nullptr, 0, 0},
      {"unknown with /ALL", "CAROL", "BOB\r\n", true, "unknown", 0, 1},
      {"excluded and unknown", "CAROL", "CAROL\r\n", true, "unknown", 1, 0},
      {"known, /ALL", "ALICE", "BOB\r\n", true, nullptr, 0, 0},
      {"the FTP name, /ALL", "FTPUSER", "BOB\r\n", true, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    Site site;
    site.Build({.except = c.except, .ftp_name = "ftpuser"})
        .File(std::string("SPOOL/") + c.name, kMessage);
    const RunResult result =
        site.Run(c.all ? std::vector<std::string>{"/ALL"} : std::vector<std::string>{});
    EXPECT_EQ(result.exit_code, 0) << c.what;
    const bool screened = c.word != nullptr;
    const std::string rows = screened ? ScreenedRows(c.name, c.word, c.name, {"ann@x.org"})
                                      : "scanning SPOOL/" + std::string(c.name);
    EXPECT_EQ(
        result.console,
        Console(rows, Summary(1, screened ? 1 : 0, c.excluded, c.unknown, screened ? 1 : 0, c.all),
                c.all))
        << c.what;
    EXPECT_EQ(site.Exists(std::string("SPOOL/") + c.name), !screened) << c.what;
    EXPECT_EQ(site.FilesIn("OUT/").size(), screened ? 1u : 0u) << c.what;
  }
}

// Each progress row replaces the one before, so one row is left after three files. No batches are
// counted, although CAROL holds a message: only screened files have their messages counted.
TEST(ScanSpoolTest, UnscreenedFilesLeaveOnlyTheLastProgressRow) {
  Site site;
  site.Standard().File("SPOOL/CAROL", kMessage).File("SPOOL/DAVE", "x").File("SPOOL/EVE", "");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  // The directory order decides which row stays.
  const std::string names[] = {"CAROL", "DAVE", "EVE"};
  int matches = 0;
  for (const std::string& name : names) {
    if (result.console == Console("scanning SPOOL/" + name, Summary(3, 0, 0, 0, 0, false))) {
      ++matches;
    }
  }
  // The names differ, so at most one expected console can match; zero means that rows piled up or
  // that the summary is wrong.
  EXPECT_EQ(matches, 1) << result.console;
  EXPECT_EQ(site.FilesIn("SPOOL/"),
            (Files{{"SPOOL/CAROL", kMessage}, {"SPOOL/DAVE", "x"}, {"SPOOL/EVE", ""}}));
  EXPECT_EQ(site.FilesIn("OUT/"), Files{});
}

TEST(ScanSpoolTest, DirectoriesAndNamesWithExtensionsAreNotExamined) {
  Site site;
  site.Build({.except = "BOB\r\nBOB.TXT\r\n.BOB\r\nA.B.\r\nBOB..\r\n", .ftp_name = "ftpuser"})
      .Dir("SPOOL/BOB")
      .File("SPOOL/BOB/BOB", kMessage)
      .File("SPOOL/BOB.TXT", kMessage)
      .File("SPOOL/.BOB", kMessage)
      .File("SPOOL/A.B.", kMessage);
#ifdef _WIN32
  // Windows strips trailing dots: "BOB.." would be the file BOB.
  const std::size_t kEntries = 5;  // four files and SPOOL/BOB/
#else
  site.File("SPOOL/BOB..", kMessage);
  const std::size_t kEntries = 6;  // five files and SPOOL/BOB/
#endif
  const RunResult result = site.Run({"/ALL"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, Console("", Summary(0, 0, 0, 0, 0, true), true));
  EXPECT_EQ(site.FilesIn("SPOOL/").size(), kEntries);
  EXPECT_EQ(site.FilesIn("OUT/"), Files{});
}

// "bob." is the username BOB: the look-ups, the console line, the notice
// and the log use BOB, while the file keeps its own name.
TEST(ScanSpoolTest, NameEndingInADotIsTheUsernameWithoutTheDot) {
#ifdef _WIN32
  // windows_test.cc makes such names through "\\?\" paths.
  GTEST_SKIP() << "the site's files are made by plain names, which lose a trailing dot";
#endif
  for (const std::string name : {"BOB.", "bob."}) {
    SCOPED_TRACE(name);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "LOG")
        .File("SPOOL/" + name, kMessage);
    const RunResult result = site.Run();
    EXPECT_EQ(result.console, Console(ScreenedRows(name, "excluded", "BOB", {"ann@x.org"}),
                                      Summary(1, 1, 1, 0, 1, false)));
    EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
    EXPECT_EQ(site.FilesIn("OUT/"),
              (Files{{"OUT/$NDN0001", DefaultNotice("ann@x.org", "Mon, 3 Jan 2000",
                                                    "BOB@bbs.example.com", kMessageHeader)}}));
    EXPECT_NE(site.Read("LOG").find(" MAILSIFT: incoming mail to BOB was returned\r\n"),
              std::string::npos);
  }
  {
    // Known as bob, so not unknown with /ALL; an EXCEPT line "BOB." names
    // no username.
    Site site;
    site.Build({.except = "BOB.\r\n", .ftp_name = "ftpuser"}).File("SPOOL/bob.", kMessage);
    const RunResult result = site.Run({"/ALL"});
    EXPECT_EQ(result.console, Console("scanning SPOOL/bob.", Summary(1, 0, 0, 0, 0, true), true));
    EXPECT_TRUE(site.Exists("SPOOL/bob."));
  }
}

// Only the look-up uses the upper-cased name. The deletion must use the name as found, since on a
// case-sensitive file system SPOOL/BOB would be a different file.
TEST(ScanSpoolTest, LowerCaseNameIsLookedUpUpperCasedAndDeletedAsKept) {
  Site site;
  site.Standard("BOB\r\n").File("SPOOL/bob", kMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, Console(ScreenedRows("bob", "excluded", "BOB", {"ann@x.org"}),
                                    Summary(1, 1, 1, 0, 1, false)));
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
  EXPECT_EQ(site.FilesIn("OUT/"),
            (Files{{"OUT/$NDN0001", DefaultNotice("ann@x.org", "Mon, 3 Jan 2000",
                                                  "BOB@bbs.example.com", kMessageHeader)}}));
}

TEST(ScanSpoolTest, ReadOnlyFiles) {
  {
    Site site;
    site.Standard().File("SPOOL/CAROL", kMessage).ReadOnly("SPOOL/CAROL");
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, Console("scanning SPOOL/CAROL", Summary(1, 0, 0, 0, 0, false)));
    EXPECT_EQ(site.Read("SPOOL/CAROL"), kMessage);
  }
  {
    // A screened one that could not be deleted is not answered: the run
    // stops at the deletion's place before its notice.
    Site site;
    site.Standard().File("SPOOL/BOB", kMessage).ReadOnly("SPOOL/BOB");
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:01C8.\r\n");
    EXPECT_EQ(result.console, SetupLines() + "\n" +
                                  ScreenedRows("BOB", "excluded", "BOB", {}, false) +
                                  "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n");
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
    EXPECT_EQ(site.FilesIn("OUT/"), Files{});
  }
  {
    // Kept by /KEEP, it is never deleted, so it is answered.
    Site site;
    site.Standard().File("SPOOL/BOB", kMessage).ReadOnly("SPOOL/BOB");
    const RunResult result = site.Run({"/KEEP"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, Console(ScreenedRows("BOB", "excluded", "BOB", {"ann@x.org"}, false),
                                      Summary(1, 1, 1, 0, 1, false)));
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
    EXPECT_EQ(site.FilesIn("OUT/"),
              (Files{{"OUT/$NDN0001", DefaultNotice("ann@x.org", "Mon, 3 Jan 2000",
                                                    "BOB@bbs.example.com", kMessageHeader)}}));
  }
}

// With /KEEP nothing records that a file was answered. The second run prints the same console and
// writes the same notice again, under $NDN0002 because $NDN0001 is taken.
TEST(ScanSpoolTest, KeepLeavesSpoolFileAndTheNextRunAnswersAgain) {
  Site site;
  site.Standard().File("SPOOL/BOB", kMessage);
  const std::string console = Console(ScreenedRows("BOB", "excluded", "BOB", {"ann@x.org"}, false),
                                      Summary(1, 1, 1, 0, 1, false));
  const RunResult first = site.Run({"/KEEP"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.console, console);
  const RunResult second = site.Run({"/KEEP"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.console, console);
  EXPECT_EQ(site.FilesIn("SPOOL/"), (Files{{"SPOOL/BOB", kMessage}}));
  const std::string notice =
      DefaultNotice("ann@x.org", "Mon, 3 Jan 2000", "BOB@bbs.example.com", kMessageHeader);
  EXPECT_EQ(site.FilesIn("OUT/"), (Files{{"OUT/$NDN0001", notice}, {"OUT/$NDN0002", notice}}));
}

TEST(ScanSpoolTest, EmptySpoolDirectoryGivesAnEmptyScan) {
  Site site;
  site.Standard();
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, Console("", Summary(0, 0, 0, 0, 0, false)));
}

// An empty file still counts as one batch, but it has no address to answer. It therefore adds to
// the unanswered line after the summary instead of to the NDNs.
TEST(ScanSpoolTest, EmptyScreenedFileGetsNoNoticeAndIsDeleted) {
  Site site;
  site.Standard().File("SPOOL/BOB", "");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console,
            Console(ScreenedRows("BOB", "excluded", "BOB", {}), Summary(1, 1, 1, 0, 0, false)) +
                "1 automatic or unaddressed messages not answered.\n");
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
  EXPECT_EQ(site.FilesIn("OUT/"), Files{});
}

// The counters of the summary do not wrap at 65536.
TEST(ScanSpoolTest, MoreThan65535MessagesAreCountedWhole) {
  Site site;
  site.Standard();
  std::string spool;
  // These messages have no From: line, so the address comes from the envelope line. All share one
  // sender, hence a single notice for 70000 batches.
  for (int i = 0; i < 70000; ++i) spool += "From ann@x.org\r\n\r\n";
  site.File("SPOOL/BOB", spool);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  // A 16-bit counter would show 70000 - 65536 = 4464. The leading line end pins the number to the
  // start of its line, so a longer number ending in these digits cannot match.
  EXPECT_NE(result.console.find("\n70000 batches to 1 excluded IDs, 1 NDNs returned.\n"),
            std::string::npos)
      << result.console;
}

// The end of a spool file ends its last message as an empty line would:
// that message is answered before the file is deleted, whether the end
// cuts its header (with its last line end or without) or comes right after
// an envelope line found in a body (a message of that line alone).
TEST(ScanSpoolTest, LastMessageCutByTheEndOfTheFileIsAnswered) {
  const std::string first = "From ann@x.org Mon\r\nFrom: ann@x.org\r\n\r\nHello.\r\n";
  const std::vector<std::string> first_header = {"From ann@x.org Mon", "From: ann@x.org", ""};
  struct Case {
    const char* what;
    std::string spool;
    std::string address;  // of the last message's notice
    std::vector<std::string> header;
  };
  const Case cases[] = {
      {"a header cut after its line end",
       first + "From bob@y.org Tue\r\nFrom: bob@y.org\r\n",
       "bob@y.org",
       {"From: bob@y.org"}},
      {"a header cut inside its last line",
       first + "From bob@y.org Tue\r\nFrom: bob@y.org\r\nDate: Tue, 4 Jan",
       "bob@y.org",
       {"From: bob@y.org", "Date: Tue, 4 Jan"}},
      {"an envelope line with its line end",
       first + "From bob@y.org Tue\r\n",
       "BOB@Y.ORG TUE",
       {"From bob@y.org Tue"}},
      {"an envelope line without",
       first + "From bob@y.org Tue",
       "BOB@Y.ORG TUE",
       {"From bob@y.org Tue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard().File("SPOOL/BOB", c.spool);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console,
              Console(ScreenedRows("BOB", "excluded", "BOB", {"ann@x.org", c.address}),
                      Summary(1, 2, 1, 0, 2, false)));
    EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
    const std::string date = c.header.size() > 1 ? "Tue, 4 Jan" : "";
    EXPECT_EQ(
        site.FilesIn("OUT/"),
        (Files{
            {"OUT/$NDN0001", DefaultNotice("ann@x.org", "", "BOB@bbs.example.com", first_header)},
            {"OUT/$NDN0002", DefaultNotice(c.address, date, "BOB@bbs.example.com", c.header)}}));
  }
}

TEST(ScanSpoolTest, NoticesGoOutInAddressOrder) {
  Site site;
  site.Standard().File("SPOOL/BOB",
                       "From x@y.org Mon\r\nFrom: b@y.org\r\n\r\nbody\r\n"
                       "From x@y.org Tue\r\nFrom: A@y.org\r\n\r\nbody\r\n"
                       "From x@y.org Wed\r\nFrom: B@Y.org\r\n\r\nbody\r\n");
  const RunResult result = site.Run();
  EXPECT_EQ(result.console, Console(ScreenedRows("BOB", "excluded", "BOB", {"A@y.org", "b@y.org"}),
                                    Summary(1, 3, 1, 0, 2, false)));
  const Files notices = site.FilesIn("OUT/");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices.at("OUT/$NDN0001").find("\r\nTo: IN: A@y.org\r\n"), std::string::npos);
  EXPECT_NE(notices.at("OUT/$NDN0002").find("\r\nTo: IN: b@y.org\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mailsift::testing
