// The console end to end, on a terminal and off one (a file, as cron's mail
// carries it): text from a file name, a message or the command line shows
// byte for byte as characters, in a UTF-8 locale as glyphs and otherwise in
// ASCII, and only the program's own line ends, row moves, clears and bell
// act.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

// A spool file name and a return address that try to move the cursor, add a
// forged line, ring the bell and start escape sequences.
constexpr char kHostileNameBytes[] = "ev\nil\r\b\a\x1b[2J\x7f\xC4\xFE\x80\xFF";
constexpr char kHostileAddressBytes[] = "\b\a\x1b[31m\x00\x7f\xC4\xFE\x80\xFF@x.example";
const std::string kHostileName(kHostileNameBytes, sizeof kHostileNameBytes - 1);
const std::string kHostileAddress(kHostileAddressBytes, sizeof kHostileAddressBytes - 1);

// How each locale shows them; string literals are split where "??" would
// begin a trigraph.
struct Rendering {
  const char* locale;
  std::string name;      // kHostileName as the console shows it
  std::string username;  // the same, upper-cased
  std::string address;   // kHostileAddress
  std::string frame;     // the byte 0xFE that frames the setup lines
};

const Rendering kRenderings[] = {
    {"C",
     "ev?il????[2J?-*?"
     "?",
     "EV?IL????[2J?-*?"
     "?",
     "???[31m?"
     "?-*?"
     "?@x.example",
     "*"},
    {"C.UTF-8",
     "ev\xE2\x97\x99il\xE2\x99\xAA\xE2\x97\x98\xE2\x80\xA2\xE2\x86\x90[2J"
     "\xE2\x8C\x82\xE2\x94\x80\xE2\x96\xA0\xC3\x87\xC2\xA0",
     "EV\xE2\x97\x99IL\xE2\x99\xAA\xE2\x97\x98\xE2\x80\xA2\xE2\x86\x90[2J"
     "\xE2\x8C\x82\xE2\x94\x80\xE2\x96\xA0\xC3\x87\xC2\xA0",
     "\xE2\x97\x98\xE2\x80\xA2\xE2\x86\x90[31m \xE2\x8C\x82\xE2\x94\x80\xE2\x96\xA0\xC3\x87"
     "\xC2\xA0@x.example",
     "\xE2\x96\xA0"},
};

TEST(ConsoleOutputTest, HostileNameAndAddressShowAsCharacters) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name holds no control character";
#endif
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.locale);
    Site site;
    site.Build({.ftp_name = "ftpuser"});
    site.File("SPOOL/" + kHostileName, "From x@y.example Mon Jan  2 10:00:00 1995\r\nFrom: <" +
                                           kHostileAddress + ">\r\n\r\nbody\r\n");
    const RunResult result = site.Run({"/ALL"}, r.locale);
    EXPECT_EQ(result.exit_code, 0) << result.console;
    const std::string frame = " " + r.frame + " ";
    EXPECT_EQ(result.console, Banner() + frame +
                                  "NDN.ASC File not found, using default notice text " + r.frame +
                                  "\n" + frame + "No Postmaster Alias file found " + r.frame +
                                  "\n\n"
                                  "scanning SPOOL/" +
                                  r.name +
                                  "\n"
                                  "Processing email to unknown user " +
                                  r.username +
                                  "@bbs.example.com\n"
                                  " Creating NDN to: " +
                                  r.address +
                                  "\n"
                                  "SPOOL/" +
                                  r.name +
                                  " deleted\n"
                                  "\n\n"
                                  "1 spool files examined:\n"
                                  "1 batches to 0/1 excluded/unknown IDs, 1 NDNs returned.\n");
    EXPECT_EQ(site.FilesIn("SPOOL/").size(), 0u);
    // The notice's To: line blanks the control bytes; the rest stays.
    const std::string notice = site.Read("OUT/$NDN0001");
    EXPECT_NE(notice.find("\r\nTo: IN:    [31m  \xC4\xFE\x80\xFF@x.example\r\n"), std::string::npos)
        << notice;
  }
}

// A command-line word is shown as the characters it holds; the bell line
// before the error is the program's own.
TEST(ConsoleOutputTest, CommandLineWordShowsAsCharacters) {
  struct Case {
    const char* locale;
    const char* shown;
  };
  const Case cases[] = {
      {"C", "J-*?Z"},
      {"C.UTF-8", "J\xE2\x94\x80\xE2\x96\xA0\xC3\x87Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
#ifdef _WIN32
    // Off a console Windows writes no UTF-8, whatever the locale.
    if (c.locale != std::string("C")) continue;
#endif
    Site site;
    site.Standard();
    const RunResult result = site.Run({"j\xC4\xFE\x80z"}, c.locale);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.console, Banner() + "\a\n** ERROR: User-ID \"" + c.shown +
                                  "\" is not in password file\n\nfor help, type MAILSIFT ?\n");
  }
}

#ifndef _WIN32
// On a terminal too: the screen receives no control byte but the program's
// own "\r", "\r\n" and "\x1b[K".
TEST(ConsoleOutputTest, HostileNameAndAddressShowAsCharactersOnATerminal) {
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.locale);
    Site site;
    site.Build({.ftp_name = "ftpuser"});
    site.File("SPOOL/" + kHostileName, "From x@y.example Mon Jan  2 10:00:00 1995\r\nFrom: <" +
                                           kHostileAddress + ">\r\n\r\nbody\r\n");
    const RunResult run = site.Run({"/ALL"}, OnTerminal(r.locale));
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_NE(run.screen.find("\rscanning SPOOL/" + r.name +
                              "\x1b[K\r\n"
                              "Processing email to unknown user " +
                              r.username +
                              "@bbs.example.com\r\n"
                              " Creating NDN to: " +
                              r.address +
                              "\r\n"
                              "SPOOL/" +
                              r.name + " deleted\r\n"),
              std::string::npos)
        << run.screen;
    const bool utf8 = r.locale != std::string("C");
    for (std::size_t i = 0; i < run.screen.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run.screen[i]);
      if (byte == '\x1b') {
        EXPECT_EQ(run.screen.compare(i, 3, "\x1b[K"), 0) << "an escape sequence at " << i;
      } else if (byte == '\r') {
        // a row start, or the CR of a line end
      } else if (byte == '\n') {
        EXPECT_TRUE(i > 0 && run.screen[i - 1] == '\r') << "a bare line feed at " << i;
      } else {
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int{byte} << " at " << i;
        EXPECT_TRUE(utf8 || byte < 0x80) << "byte " << int{byte} << " at " << i;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace mailsift::testing
