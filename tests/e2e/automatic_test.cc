// Messages that no notice answers, end to end: delivery reports, automatic
// replies and messages without a return address are read and counted, but
// get no notice, and the summary says how many there were.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {

using Files = std::map<std::string, std::string>;

// Each run here uses a site without an NDN.ASC, so this line follows the banner in every expected
// console. Its newline, with the one that opens the "scanning" text, makes the blank line between
// them.
const char kSetupLines[] = " * NDN.ASC File not found, using default notice text *\n";

// The console of a run over the one screened file SPOOL/BOB.
std::string BobConsole(const std::vector<std::string>& addresses, int messages, int unanswered,
                       bool deleted = true) {
  // The whole console is built as one exact string, so a stray or missing line fails the
  // comparison as well as a wrong count.
  std::string console = Banner() + kSetupLines +
                        "\nscanning SPOOL/BOB\n"
                        "Processing email to excluded user BOB@bbs.example.com\n";
  // One line for each notice, in the order given; an empty list leaves no "Creating" line at all.
  for (const std::string& address : addresses) console += " Creating NDN to: " + address + "\n";
  if (deleted) console += "SPOOL/BOB deleted\n";
  console += "\n\n1 spool files examined:\n" + std::to_string(messages) +
             " batches to 1 excluded IDs, " + std::to_string(addresses.size()) +
             " NDNs returned.\n";
  // The last line appears only for a count above zero; a run that answered everything ends at the
  // NDN line.
  if (unanswered != 0) {
    console += std::to_string(unanswered) + " automatic or unaddressed messages not answered.\n";
  }
  return console;
}

// Keys keep the directory in front, as in "SPOOL/BOB", so expected maps must spell the full path.
std::map<std::string, std::string> FilesIn(const Site& site, const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : site.Tree()) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. `directory`
    // needs its closing slash, or "OUT" would also take a name such as "OUTER"; an entry equal to
    // the prefix itself is left out.
    if (path.rfind(directory, 0) == 0 && path != directory) files[path] = bytes;
  }
  return files;
}

// A message from ann@x.org with `fields` between its envelope line
// (`envelope`, less "From ") and the end of its header.
std::string Message(const std::string& fields, const std::string& envelope = "ann@x.org Mon") {
  // `fields` must be whole lines ending in CR LF, or be empty. The Subject line behind them means
  // that a folded field at their end is followed by another header line, not by the end of the
  // header.
  return "From " + envelope + "\r\n" + fields + "Subject: hello\r\n\r\nbody\r\n";
}

// Every row runs alone on a fresh site and is checked four ways: console, spool directory, number
// of notices and the notice's To line.
TEST(AutomaticTest, WhichMessagesAreAnswered) {
  struct Case {
    const char* what;
    std::string spool;
    const char* answered_to;  // the one notice's address; null: none
    // An empty file still counts as 1: its first read gives an empty line, which ends a header
    // that has no address. For the same reason an empty line before the first envelope line adds a
    // message, making 2.
    int messages;
  };
  const Case cases[] = {
      {"ordinary", Message("From: Ann <ann@x.org>\r\n"), "ann@x.org", 1},
      {"envelope From <>", Message("From: Ann <ann@x.org>\r\n", "<> Mon"), nullptr, 1},
      {"envelope From MAILER-DAEMON", Message("From: Ann <ann@x.org>\r\n", "MAILER-DAEMON Mon"),
       nullptr, 1},
      {"envelope From mailer-daemon@host",
       Message("From: Ann <ann@x.org>\r\n", "mailer-daemon@mx.example Mon"), nullptr, 1},
      {"Return-Path: <>", Message("Return-Path: <>\r\nFrom: Ann <ann@x.org>\r\n"), nullptr, 1},
      {"Return-Path: <a@b>", Message("Return-Path: <a@b>\r\nFrom: Ann <ann@x.org>\r\n"),
       "ann@x.org", 1},
      {"Auto-Submitted: no", Message("Auto-Submitted: no\r\n"), "ann@x.org Mon", 1},
      {"Auto-Submitted: auto-replied", Message("Auto-Submitted: auto-replied\r\n"), nullptr, 1},
      {"Auto-Submitted: auto-generated", Message("Auto-Submitted: auto-generated (failure)\r\n"),
       nullptr, 1},
      {"Auto-Submitted: no among blanks", Message("Auto-Submitted: \t no \t\r\n"), "ann@x.org Mon",
       1},
      {"Auto-Submitted: blanks only", Message("Auto-Submitted: \t \r\n"), nullptr, 1},
      {"Auto-Submitted: no, folded", Message("Auto-Submitted:\r\n\tno\r\n"), "ann@x.org Mon", 1},
      {"Auto-Submitted: auto-replied, folded", Message("Auto-Submitted:\r\n  auto-replied\r\n"),
       nullptr, 1},
      {"From: the mail delivery system",
       Message("From: Mail Delivery System <MAILER-DAEMON@mx.example>\r\n"), nullptr, 1},
      {"the postmaster is answered", Message("From: Postmaster <postmaster@mx.example>\r\n"),
       "postmaster@mx.example", 1},
      // A report (RFC 6522): delivery status, a read receipt, abuse feedback.
      {"Content-Type: multipart/report",
       Message("Content-Type: multipart/report; report-type=delivery-status;\r\n"
               "\tboundary=\"b\"\r\nFrom: Ann <ann@x.org>\r\n"),
       nullptr, 1},
      {"content-type: MULTIPART/Report", Message("content-type: MULTIPART/Report\r\n"), nullptr, 1},
      {"multipart/report folded", Message("Content-Type:\r\n multipart/\r\n\treport\r\n"), nullptr,
       1},
      {"multipart/mixed", Message("Content-Type: multipart/mixed; boundary=b\r\n"), "ann@x.org Mon",
       1},
      {"multipart/report in a body part",
       "From ann@x.org Mon\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: multipart/report; report-type=delivery-status\r\n\r\n--b--\r\n",
       "ann@x.org Mon", 1},
      {"a report marked Auto-Submitted: no",
       Message("Auto-Submitted: no\r\nContent-Type: multipart/report\r\n"), nullptr, 1},
      // The field tests stand beside the reply and errors tests.
      {"Auto-Submitted holding in-reply-to:",
       Message("From: Ann <ann@x.org>\r\n"
               "Auto-Submitted: auto-replied (in-reply-to: <123@example.net>)\r\n"),
       nullptr, 1},
      {"Auto-Submitted holding errors-to:",
       Message("From: Ann <ann@x.org>\r\nAuto-Submitted: auto-replied (errors-to: <e@x.org>)\r\n"),
       nullptr, 1},
      {"an empty spool file", "", nullptr, 1},
      {"an empty line before the first envelope line",
       "\r\n" + Message("From: Ann <ann@x.org>\r\n"), "ann@x.org", 2},
  };
  for (const Case& c : cases) {
    Site site;
    site.Standard().File("SPOOL/BOB", c.spool);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << c.what;
    const std::vector<std::string> addresses =
        c.answered_to ? std::vector<std::string>{c.answered_to} : std::vector<std::string>{};
    // Holds because no row has two answered messages that would share one notice. The row with the
    // leading empty line gives 2 - 1 = 1 unanswered.
    const int unanswered = c.messages - static_cast<int>(addresses.size());
    EXPECT_EQ(result.console, BobConsole(addresses, c.messages, unanswered)) << c.what;
    // The file goes even when nothing in it was answered.
    EXPECT_EQ(FilesIn(site, "SPOOL/"), Files{}) << c.what;
    const Files notices = FilesIn(site, "OUT/");
    // Must be an ASSERT: the lookup below dereferences begin(), which an empty map does not allow.
    ASSERT_EQ(notices.size(), addresses.size()) << c.what;
    if (c.answered_to) {
      EXPECT_NE(notices.begin()->second.find("\r\nTo: IN: " + std::string(c.answered_to) + "\r\n"),
                std::string::npos)
          << c.what;
    }
  }
}

// The automatic reply comes first; the ordinary message from the same
// address after it makes the batch, and its header is the one copied.
TEST(AutomaticTest, LaterOrdinaryMessageFromTheSameAddressIsAnswered) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "LOG");
  site.File("SPOOL/BOB",
            "From ann@x.org Mon Jan  3 10:00:00 2000\r\n"
            "From: Ann <ann@x.org>\r\n"
            "Date: Mon, 3 Jan 2000\r\n"
            "Auto-Submitted: auto-replied\r\n"
            "\r\n"
            "I am away.\r\n"
            "From ann@x.org Tue Jan  4 10:00:00 2000\r\n"
            "From: Ann <ann@x.org>\r\n"
            "Date: Tue, 4 Jan 2000\r\n"
            "\r\n"
            "Back again.\r\n");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  // Two messages read, one of them unanswered, and a single notice although both carry the same
  // address.
  EXPECT_EQ(result.console, BobConsole({"ann@x.org"}, 2, 1));
  // The date tells which message made the batch: had the automatic reply claimed the address
  // first, the notice would show 3 Jan. The copied header starts at "From:" because the second
  // envelope line is used up while the first body is skipped.
  EXPECT_EQ(FilesIn(site, "OUT/"),
            (Files{{"OUT/$NDN0001",
                    "SMF-70\r\nMCB-Type: 1\r\nTo: IN: ann@x.org\r\n"
                    "From: MBBS@gate.example.com {MBBS: Sysop}\r\n"
                    "Subject: Non-Delivery Notification\r\n\r\n"
                    " \r\n     NON-DELIVERY NOTICE\r\n     -------------------\r\n \r\n"
                    "The message you sent on:\r\n \r\n"
                    "Tue, 4 Jan 2000 to BOB@bbs.example.com was undeliverable.\r\n\r\n"
                    "Original message header follows:\r\n----\r\n"
                    "From: Ann <ann@x.org>\r\n"
                    "Date: Tue, 4 Jan 2000\r\n"
                    "\r\n"}}));
  // One log record, of four lines, for the one notice.
  const std::string log = site.Read("LOG");
  // Only the end of the record is compared, since its first line holds the time of the run.
  EXPECT_NE(log.find("\r\n (Notice sent to ann@x.org)\r\n\r\n"), std::string::npos) << log;
  // A second record would raise the count, so this also shows that the automatic reply was not
  // logged.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

// Three messages, each unanswered for a different reason: the mailer daemon's address, an
// Auto-Submitted field and an empty Return-Path. The later envelope addresses need their "@" and
// dot, or those lines would be read as body text and the count would fall below 3.
const char kAutomaticOnly[] =
    "From MAILER-DAEMON@mx.example Mon Jan  3 10:00:00 2000\r\n"
    "From: Mail Delivery System <MAILER-DAEMON@mx.example>\r\n"
    "\r\n"
    "The mail could not be delivered.\r\n"
    "From ann@x.org Tue Jan  4 10:00:00 2000\r\n"
    "From: Ann <ann@x.org>\r\n"
    "Auto-Submitted: auto-replied\r\n"
    "\r\n"
    "I am away.\r\n"
    "From bob@y.org Wed Jan  5 10:00:00 2000\r\n"
    "Return-Path: <>\r\n"
    "From: Bob <bob@y.org>\r\n"
    "\r\n"
    "Report.\r\n";

TEST(AutomaticTest, FileOfAutomaticMessagesOnlyGetsNoNoticeAndIsDeleted) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "LOG");
  site.File("SPOOL/BOB", kAutomaticOnly);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  // No notice means no log record either, here or in LOG below.
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, BobConsole({}, 3, 3));
  EXPECT_EQ(FilesIn(site, "SPOOL/"), Files{});
  EXPECT_EQ(FilesIn(site, "OUT/"), Files{});
  EXPECT_EQ(site.Read("LOG"), "");
}

TEST(AutomaticTest, KeepLeavesAFileOfAutomaticMessagesUnanswered) {
  Site site;
  site.Standard().File("SPOOL/BOB", kAutomaticOnly);
  const RunResult result = site.Run({"/KEEP"});
  EXPECT_EQ(result.exit_code, 0);
  // The counts match those of the run that deletes; `false` only drops the "deleted" line.
  EXPECT_EQ(result.console, BobConsole({}, 3, 3, false));
  // Comparing the bytes shows that the file is kept unchanged, not merely present.
  EXPECT_EQ(FilesIn(site, "SPOOL/"), (Files{{"SPOOL/BOB", kAutomaticOnly}}));
  EXPECT_EQ(FilesIn(site, "OUT/"), Files{});
}

// The count is of the whole run, whichever files the messages were in.
TEST(AutomaticTest, SummaryCountsTheUnansweredMessagesOfEveryFile) {
  // BOB gives 3 messages, all unanswered; CAROL gives one automatic and one ordinary. Together
  // that is 5 messages, 4 unanswered and 1 notice, so a count restarted for each file would not
  // reach 4.
  Site site;
  site.Standard("BOB\r\nCAROL\r\n")
      .File("SPOOL/BOB", kAutomaticOnly)
      .File("SPOOL/CAROL",
            Message("Auto-Submitted: auto-generated\r\n") + Message("From: Ann <ann@x.org>\r\n"));
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  const std::string summary =
      "\n\n2 spool files examined:\n5 batches to 2 excluded IDs, 1 NDNs returned.\n"
      "4 automatic or unaddressed messages not answered.\n";
  // Checking only the end leaves out the lines printed for each file, so the test does not depend
  // on the order in which the two are scanned.
  EXPECT_TRUE(result.console.ends_with(summary)) << result.console;
  EXPECT_EQ(FilesIn(site, "SPOOL/"), Files{});
  EXPECT_EQ(FilesIn(site, "OUT/").size(), 1u);
}

}  // namespace
}  // namespace mailsift::testing
