// Spool entries that are not plain files, end to end: FIFOs, devices and
// dangling links are passed over unopened whatever their names, and a
// symbolic link to a file elsewhere is screened as that file, only the link
// being deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

const char kMessage[] =
    "From ann@x.org Mon Jan  3 10:00:00 2000\r\n"
    "From: Ann <ann@x.org>\r\n"
    "\r\n"
    "Hello.\r\n";

// The console of a run in which only SPOOL/BOB was examined, answered and
// deleted.
std::string OnlyBobConsole() {
  return Banner() + kDefaultTemplateLine +
         "\n"
         "scanning SPOOL/BOB\n"
         "Processing email to excluded user BOB@bbs.example.com\n"
         " Creating NDN to: ann@x.org\n"
         "SPOOL/BOB deleted\n"
         "\n\n"
         "1 spool files examined:\n"
         "1 batches to 1 excluded IDs, 1 NDNs returned.\n";
}

void Symlink(const Site& site, const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), (site.root() + "/" + name).c_str()), 0) << name;
}

// Before, a link to /dev/zero was read for ever, a FIFO could block the run
// and a dangling link, screened or not, stopped every run with failure 2.
TEST(SpoolEntriesTest, EntriesThatAreNoFilesArePassedOverUnopened) {
  Site site;
  site.Standard("BOB\r\nFIFO\r\nZERO\r\nDANGLING\r\n").File("SPOOL/BOB", kMessage);
  ASSERT_EQ(mkfifo((site.root() + "/SPOOL/FIFO").c_str(), 0600), 0);
  Symlink(site, "/dev/zero", "SPOOL/ZERO");
  Symlink(site, "NOWHERE", "SPOOL/DANGLING");
  Symlink(site, "NOWHERE", "SPOOL/CAROL");  // a name that is not screened
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.standard_output;
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, OnlyBobConsole());
  EXPECT_EQ(site.FilesIn("OUT/").size(), 1u);
  EXPECT_EQ(site.FilesIn("SPOOL/"),
            (std::map<std::string, std::string>{{"SPOOL/CAROL@", "NOWHERE"},
                                                {"SPOOL/DANGLING@", "NOWHERE"},
                                                {"SPOOL/FIFO|", ""},
                                                {"SPOOL/ZERO@", "/dev/zero"}}));
}

// A name holding a backslash is passed over: taken as a path, "X\Y" would
// have opened, answered and deleted the file Y of the spool's directory X.
TEST(SpoolEntriesTest, NameHoldingABackslashIsPassedOver) {
  Site site;
  site.Standard("BOB\r\nX\\Y\r\n")
      .File("SPOOL/BOB", kMessage)
      .File("SPOOL/X\\Y", kMessage)
      .File("SPOOL/X/Y", kMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.standard_output;
  EXPECT_EQ(result.console, OnlyBobConsole());
  EXPECT_EQ(site.FilesIn("SPOOL/"),
            (std::map<std::string, std::string>{
                {"SPOOL/X/", ""}, {"SPOOL/X/Y", kMessage}, {"SPOOL/X\\Y", kMessage}}));
}

// A spool entry may be a symbolic link to a file outside the spool
// directory: the file is read and answered, and only the link is deleted,
// whether or not the file itself is read-only.
TEST(SpoolEntriesTest, LinkToAFileElsewhereIsAnsweredAndOnlyTheLinkDeleted) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only file" : "writable file");
    Site site;
    site.Standard().File("ELSEWHERE/bob.mail", kMessage);
    if (read_only) site.ReadOnly("ELSEWHERE/bob.mail");
    Symlink(site, "../ELSEWHERE/bob.mail", "SPOOL/BOB");
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << result.standard_output;
    EXPECT_EQ(result.console, OnlyBobConsole());
    EXPECT_EQ(site.FilesIn("SPOOL/"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(site.Read("ELSEWHERE/bob.mail"), kMessage);
    EXPECT_EQ(site.FilesIn("OUT/").size(), 1u);
  }
}

}  // namespace
}  // namespace mailsift::testing
