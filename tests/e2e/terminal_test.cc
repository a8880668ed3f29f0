// The real binary on a pseudo-terminal (POSIX systems only).
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {

TEST(TerminalTest, ProgressRowAndGlyphsOnAUtf8Terminal) {
  Site site;
  site.Standard();
  site.File("SPOOL/CAROL", "From a@b.example\r\n\r\n").File("SPOOL/DAVE", "x\r\n");
  const RunResult run = site.Run({}, OnTerminal());
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  // Each examined file overwrites the row: to its start, the text, then the
  // rest of the row cleared.
  EXPECT_NE(run.screen.find("\rscanning SPOOL/CAROL\x1b[K"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("\rscanning SPOOL/DAVE\x1b[K"), std::string::npos) << run.screen;
  // The setup line is framed by U+25A0 in UTF-8, never the raw byte.
  EXPECT_NE(run.screen.find(" \xE2\x96\xA0 NDN.ASC File not found, using default notice text "
                            "\xE2\x96\xA0"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(run.screen.find('\xFE'), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("2 spool files examined:"), std::string::npos) << run.screen;
}

// On an 80-column window a progress row keeps 79 columns, so it never wraps
// onto a row that the next one's clear would leave behind. Only the
// progress row is cut.
TEST(TerminalTest, ProgressRowIsCutToOneColumnLessThanTheWindow) {
  const std::string unscreened(100, 'C');
  const std::string screened = "BOB" + std::string(97, 'X');
  Site site;
  site.Standard("BOB\r\n" + screened + "\r\n");
  site.File("SPOOL/" + unscreened, "x\r\n").File("SPOOL/" + screened, "From a@b.example\r\n\r\n");
  Launch launch = OnTerminal();
  launch.terminal_columns = 80;
  const RunResult run = site.Run({}, launch);
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  const std::string row = "scanning SPOOL/";  // 15 columns
  EXPECT_NE(run.screen.find("\r" + row + unscreened.substr(0, 64) + "\x1b[K"), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("\r" + row + screened.substr(0, 64) +
                            "\x1b[K\r\n"
                            "Processing email to excluded user " +
                            screened + "@bbs.example.com\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("\r\nSPOOL/" + screened + " deleted\r\n"), std::string::npos)
      << run.screen;
  EXPECT_EQ(run.screen.find(row + unscreened.substr(0, 65)), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace mailsift::testing
