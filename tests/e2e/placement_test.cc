// Notices placed on the real file system: a name is given only while it is
// free, whatever holds it, and a look-up that can tell neither stops the
// run at once.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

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

// An outbound "directory" that is a file is no outbound directory: the run
// stops right after UUBBOUT.CFG, before any look-up in it (each would fail
// with ENOTDIR) and before the log is opened.
TEST(PlacementTest, OutboundDirectoryThatIsAFileStopsTheSetup) {
  Site site;
  site.Build({.password = "alice:x:Sysop:\r\n",
              .log_name = "LOG",
              .outbound = "OUTFILE\\",
              .files = {{"OUTFILE", "not a directory\r\n"}, {"SPOOL/BOB", kMessage}}});
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, Banner() +
                                "\n** ERROR: missing required directory \"OUTFILE\\\"\n"
                                "\nfor help, type MAILSIFT ?\n");
  EXPECT_EQ(site.Read("OUTFILE"), "not a directory\r\n");
  EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
  EXPECT_FALSE(site.Exists("LOG"));
}

#ifndef _WIN32
// What stands in the outbound directory under a notice's name or a name
// like a temporary one is never replaced, opened or removed: a dangling
// symbolic link (nothing is found through it, but it holds its name and its
// number counts) and another run's temporary name.
TEST(PlacementTest, NamesHeldByAnythingAreLeftAsTheyAre) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  site.File("SPOOL/BOB", kMessage);
  site.File("OUT/$NDN1-1.TMP", "another run's notice, being written\r\n");
  ASSERT_EQ(symlink("NOWHERE", (site.root() + "/OUT/$NDN0001").c_str()), 0);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console << result.standard_output;
  const auto out = site.FilesIn("OUT/");
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out.at("OUT/$NDN1-1.TMP"), "another run's notice, being written\r\n");
  char target[16] = {};
  EXPECT_EQ(readlink((site.root() + "/OUT/$NDN0001").c_str(), target, sizeof target - 1), 7);
  EXPECT_EQ(std::string(target), "NOWHERE");
  EXPECT_EQ(out.at("OUT/$NDN0002").rfind(NoticeHead("ann@x.org"), 0), 0u);
  EXPECT_FALSE(site.Exists("SPOOL/BOB"));
}
#endif  // a symbolic link needs a privilege on Windows, and wine makes none

}  // namespace
}  // namespace mailsift::testing
