// Line ends end to end: setup files, name lists and spool files whose lines
// end in LF alone, in CR alone, or in a mix of CR, LF and CR LF, read as the
// same lines with CR LF; the files the run writes end their lines in CR LF
// whatever the files it read used.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

using Files = std::map<std::string, std::string>;

// Joins `lines`, each followed by `end`.
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A site whose setup files all end their lines in LF alone, its outbound
// directory out/.
void LfOnlySite(Site& site, const std::string& except = "BOB\n") {
  SiteLayout layout{.except = except,
                    .password = "alice:x:Sysop:\nbob:x:Bob:\ncarl:x:Carl:\n",
                    .outbound = "out/",
                    .directories = {"SPOOL", "out"}};
  layout.files = {{"SPLITM.CFG", Joined(layout.SplitmLines(), "\n")},
                  {"UUBBOUT.CFG", Joined({layout.outbound}, "\n")},
                  {"FTP.CFG", "FTPNAME: ftpuser\n"}};
  site.Build(layout);
}

const std::vector<std::string> kAnnHeader = {"From ann@x.org Mon Jan  3 10:00:00 2000",
                                             "From: Ann <ann@x.org>", "Date: Mon, 3 Jan 2000", ""};
const std::vector<std::string> kBenHeader = {"From: ben@y.org", "Date: Tue, 4 Jan 2000", ""};

// Three messages: Ann's, Ben's (found behind a body line that starts with
// "From " and is no envelope line) and Ann's again, which her first answers.
std::string ThreeMessages(const std::string& end) {
  return Joined(kAnnHeader, end) +
         Joined({"Hello.", "From the desk of Ann", "", "From ben@y.org Tue Jan  4 11:00:00 2000"},
                end) +
         Joined(kBenHeader, end) +
         Joined({"Hi.", "From ann@x.org Wed Jan  5 12:00:00 2000", "From: ann@x.org", "", "Again."},
                end);
}

std::string Console(const std::string& rows, const std::string& summary,
                    const std::string& setup = kDefaultTemplateLine) {
  return Banner() + setup + "\n" + rows + "\n\n" + summary;
}

const char kBobRows[] =
    "scanning SPOOL/BOB\n"
    "Processing email to excluded user BOB@bbs.example.com\n"
    " Creating NDN to: ann@x.org\n"
    " Creating NDN to: ben@y.org\n"
    "SPOOL/BOB deleted\n";

const char kBobSummary[] =
    "1 spool files examined:\n3 batches to 1 excluded IDs, 2 NDNs returned.\n";

// Ann's and Ben's notices in out/, their lines (and the header copies')
// ending in CR LF.
Files TwoNotices() {
  return Files{{"out/$NDN0001",
                DefaultNotice("ann@x.org", "Mon, 3 Jan 2000", "BOB@bbs.example.com", kAnnHeader)},
               {"out/$NDN0002",
                DefaultNotice("ben@y.org", "Tue, 4 Jan 2000", "BOB@bbs.example.com", kBenHeader)}};
}

TEST(LineEndsTest, LfOnlySiteAnswersEveryMessageOfAnLfOnlySpoolFile) {
  Site site;
  LfOnlySite(site);
  site.File("SPOOL/BOB", ThreeMessages("\n"));
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, Console(kBobRows, kBobSummary));
  // "out/" names the directory: no LF in any name.
  EXPECT_EQ(site.FilesIn("out/"), TwoNotices());
  EXPECT_EQ(site.FilesIn("SPOOL/"), Files{});
}

// Each kind of line end, and all of them in one file, give the same
// notices as CR LF.
TEST(LineEndsTest, SpoolFileOfAnyLineEndsGivesTheNoticesOfCrLf) {
  // In this order no CR is followed by an empty line that ends in LF, which
  // would make one CR LF of the two.
  std::string mixed;
  const std::string ends[] = {"\n", "\r", "\r\n"};
  std::size_t next = 0;
  for (const char* line :
       {"From ann@x.org Mon Jan  3 10:00:00 2000", "From: Ann <ann@x.org>", "Date: Mon, 3 Jan 2000",
        "", "Hello.", "From the desk of Ann", "", "From ben@y.org Tue Jan  4 11:00:00 2000",
        "From: ben@y.org", "Date: Tue, 4 Jan 2000", "", "Hi.",
        "From ann@x.org Wed Jan  5 12:00:00 2000", "From: ann@x.org", "", "Again."}) {
    mixed += line + ends[next++ % 3];
  }
  const std::map<std::string, std::string> files = {
      {"CR LF", ThreeMessages("\r\n")},
      {"CR", ThreeMessages("\r")},
      {"CR, LF and CR LF in turn", mixed},
  };
  for (const auto& [what, bytes] : files) {
    Site site;
    LfOnlySite(site);
    site.File("SPOOL/BOB", bytes);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << what;
    EXPECT_EQ(result.console, Console(kBobRows, kBobSummary)) << what;
    EXPECT_EQ(site.FilesIn("out/"), TwoNotices()) << what;
  }
}

// The rest of a line longer than 255 bytes is skipped up to its line end,
// whichever it is: the next line is read whole.
TEST(LineEndsTest, LongLineIsCutUpToItsLineEnd) {
  const std::string long_subject = "Subject: " + std::string(300, 's');
  for (const char* end : {"\n", "\r", "\r\n"}) {
    Site site;
    LfOnlySite(site, std::string(300, 'X') + end + "BOB" + end);
    site.File("SPOOL/BOB",
              Joined({"From ann@x.org Mon", long_subject, "From: ann@x.org", "", "body"}, end));
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console,
              Console("scanning SPOOL/BOB\n"
                      "Processing email to excluded user BOB@bbs.example.com\n"
                      " Creating NDN to: ann@x.org\n"
                      "SPOOL/BOB deleted\n",
                      "1 spool files examined:\n1 batches to 1 excluded IDs, 1 NDNs returned.\n"));
    EXPECT_EQ(
        site.FilesIn("out/"),
        (Files{{"out/$NDN0001", DefaultNotice("ann@x.org", "", "BOB@bbs.example.com",
                                              {"From ann@x.org Mon", long_subject.substr(0, 255),
                                               "From: ann@x.org", ""})}}));
  }
}

// With /ALL, the accounts of an LF-only PASSWORD (the first line and the
// last alike) and the FTP name of an LF-only FTP.CFG are known users.
TEST(LineEndsTest, LfOnlyPasswordNamesTheKnownUsers) {
  if (std::filesystem::exists("/UUPLUS/LIB/ALIASES")) {
    GTEST_SKIP() << "/UUPLUS/LIB/ALIASES exists here; /ALL runs would read it";
  }
  const std::string setup =
      std::string(kDefaultTemplateLine) + " * No Postmaster Alias file found *\n";
  struct Case {
    const char* name;
    bool unknown;
  };
  for (const Case& c :
       {Case{"ALICE", false}, Case{"CARL", false}, Case{"FTPUSER", false}, Case{"DORA", true}}) {
    Site site;
    LfOnlySite(site, "NOBODY\n");
    const std::string message = Joined(kAnnHeader, "\n") + "Hello.\n";
    site.File(std::string("SPOOL/") + c.name, message);
    const RunResult result = site.Run({"/ALL"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    const std::string name = c.name;
    if (c.unknown) {
      EXPECT_EQ(
          result.console,
          Console("scanning SPOOL/" + name + "\nProcessing email to unknown user " + name +
                      "@bbs.example.com\n Creating NDN to: ann@x.org\nSPOOL/" + name + " deleted\n",
                  "1 spool files examined:\n1 batches to 0/1 excluded/unknown IDs, 1 NDNs "
                  "returned.\n",
                  setup))
          << c.name;
      EXPECT_EQ(site.FilesIn("out/").size(), 1u) << c.name;
    } else {
      EXPECT_EQ(result.console,
                Console("scanning SPOOL/" + name,
                        "1 spool files examined:\n0 batches to 0/0 excluded/unknown IDs, 0 NDNs "
                        "returned.\n",
                        setup))
          << c.name;
      EXPECT_EQ(site.FilesIn("SPOOL/"), (Files{{"SPOOL/" + name, message}})) << c.name;
      EXPECT_EQ(site.FilesIn("out/"), Files{}) << c.name;
    }
  }
}

}  // namespace
}  // namespace mailsift::testing
