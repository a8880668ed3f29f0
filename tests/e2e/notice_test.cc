// The notices of the real binary: their numbering in the outbound directory,
// their bytes for each kind of template, the activity log records, and the
// stops that writing a notice or opening the log can end in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {
namespace fs = std::filesystem;

const std::string kUsingTemplateLine = " * Using NDN.ASC notice text *\n";

// One message whose return address is far@away.example.
const std::vector<std::string> kFarHeader = {
    "From far@away.example Mon Jan  2 10:00:00 1995",
    "From: Far Away <far@away.example>",
    "Subject: hello",
    "Date: Mon, 2 Jan 1995 10:00:00 +0000",
    "",
};
const std::string kFarDate = "Mon, 2 Jan 1995 10:00:00 +0000";

const std::string kFarMessage = CrLfLines(kFarHeader) + "body line\r\n";

// A message from `address`, dated `date`.
std::string Message(const std::string& address, const std::string& date) {
  return CrLfLines({"From " + address + " Tue Jan  3 11:00:00 1995", "From: <" + address + ">",
                    "Date: " + date, "", "text for " + address});
}

// The console of a run whose setup went through and which answered one
// spool file, SPOOL/BOB, with the notices to `addresses`.
std::string OneFileConsole(const std::string& template_line,
                           const std::vector<std::string>& addresses) {
  std::string console = Banner() + template_line + "\n" + "scanning SPOOL/BOB\n" +
                        "Processing email to excluded user BOB@bbs.example.com\n";
  for (const std::string& address : addresses) console += " Creating NDN to: " + address + "\n";
  const std::string count = std::to_string(addresses.size());
  return console + "SPOOL/BOB deleted\n\n\n1 spool files examined:\n1 batches to 1 excluded IDs, " +
         count + " NDNs returned.\n";
}

// The records of a log holding notices for BOB, one per address, each
// timestamp matched by its pattern.
void ExpectRecords(const std::string& log, const std::vector<std::string>& addresses,
                   const std::string& username = "BOB") {
  static const std::regex kTimestamp(kLogTimestampPattern);
  const std::vector<std::string> lines = SplitLines(log);
  ASSERT_EQ(lines.size(), 4 * addresses.size()) << log;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[4 * i], kTimestamp)) << lines[4 * i];
    EXPECT_EQ(lines[4 * i + 1], " MAILSIFT: incoming mail to " + username + " was returned");
    EXPECT_EQ(lines[4 * i + 2], " (Notice sent to " + addresses[i] + ")");
    EXPECT_EQ(lines[4 * i + 3], "");
  }
}

void Remove(const Site& site, const std::string& path) {
  ASSERT_TRUE(fs::remove(fs::path(site.root()) / path)) << path;
}

TEST(NoticeTest, DefaultNoticeWithAndWithoutHeader) {
  struct Case {
    std::vector<std::string> arguments;
    std::string notice;
  };
  const std::string head = NoticeHead("far@away.example");
  const std::string body = DefaultNoticeText(kFarDate, "BOB@bbs.example.com");
  const Case cases[] = {
      {{}, head + body + HeaderCopy(kFarHeader)},
      {{"/NOHEADER"}, head + body},
      {{"/noh"}, head + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "with header" : c.arguments[0]);
    Site site;
    site.Standard();
    site.File("SPOOL/BOB", kFarMessage);
    const RunResult result = site.Run(c.arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.console, OneFileConsole(kDefaultTemplateLine, {"far@away.example"}));
    EXPECT_EQ(site.FilesIn("OUT/"),
              (std::map<std::string, std::string>{{"OUT/$NDN0001", c.notice}}));
    EXPECT_FALSE(site.Exists("SPOOL/BOB"));
  }
}

TEST(NoticeTest, FromLineCarriesThePostmasterAsStored) {
  struct Case {
    std::vector<std::string> arguments;
    std::string password;
    std::string postmaster;
  };
  const Case cases[] = {
      {{}, "alice:x:Sysop:\r\n", "Sysop"},
      {{"sysop"}, "alice:x:sYsOp:\r\n", "sYsOp"},
      {{"postmaster", "/NOH"}, "alice:x:Sysop:\r\npm:x:PostMaster:\r\n", "PostMaster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postmaster);
    Site site;
    site.Standard("BOB\r\n", c.password);
    site.File("SPOOL/BOB", kFarMessage);
    const RunResult result = site.Run(c.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.console;
    const std::string notice = site.Read("OUT/$NDN0001");
    EXPECT_EQ(notice.substr(0, notice.find("\r\n\r\n") + 4),
              NoticeHead("far@away.example", kDefaultSubject, c.postmaster));
  }
}

// Two screened files, of two batches and one: three consecutive numbers, the
// first file's notices in return-address order (letter case ignored), not
// in the order of its messages.
TEST(NoticeTest, WholeRunNumbersNoticesConsecutively) {
  Site site;
  site.Standard("BOB\r\nCAROL\r\n");
  site.File("SPOOL/BOB", Message("Zed@z.example", "Sat, 31 Dec 1994 08:00:00 +0000") +
                             Message("amy@a.example", "Sun, 1 Jan 1995 09:00:00 +0000"));
  site.File("SPOOL/CAROL", Message("cy@c.example", "Mon, 2 Jan 1995 10:00:00 +0000"));
  const RunResult result = site.Run({"/NOHEADER"});
  ASSERT_EQ(result.exit_code, 0) << result.console;

  struct Expected {
    std::string address;
    std::string date;
    std::string recipient;
  };
  const std::vector<Expected> bob = {
      {"amy@a.example", "Sun, 1 Jan 1995 09:00:00 +0000", "BOB@bbs.example.com"},
      {"Zed@z.example", "Sat, 31 Dec 1994 08:00:00 +0000", "BOB@bbs.example.com"}};
  const std::vector<Expected> carol = {
      {"cy@c.example", "Mon, 2 Jan 1995 10:00:00 +0000", "CAROL@bbs.example.com"}};
  // The directory decides which file comes first.
  const std::size_t bob_at = result.console.find("user BOB@");
  const std::size_t carol_at = result.console.find("user CAROL@");
  ASSERT_NE(bob_at, std::string::npos);
  ASSERT_NE(carol_at, std::string::npos);
  std::vector<Expected> order = bob_at < carol_at ? bob : carol;
  for (const Expected& e : bob_at < carol_at ? carol : bob) order.push_back(e);

  std::map<std::string, std::string> expected;
  std::string creating;
  for (std::size_t i = 0; i < order.size(); ++i) {
    expected["OUT/$NDN000" + std::to_string(i + 1)] =
        NoticeHead(order[i].address) + DefaultNoticeText(order[i].date, order[i].recipient);
    creating += " Creating NDN to: " + order[i].address + "\n";
  }
  EXPECT_EQ(site.FilesIn("OUT/"), expected);
  std::string shown;  // the console's notice lines, in their order
  for (std::size_t at = result.console.find(" Creating NDN to: "); at != std::string::npos;
       at = result.console.find(" Creating NDN to: ", at + 1)) {
    shown += result.console.substr(at, result.console.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(shown, creating);
  EXPECT_NE(result.console.find("3 batches to 2 excluded IDs, 3 NDNs returned.\n"),
            std::string::npos)
      << result.console;
  EXPECT_FALSE(site.Exists("SPOOL/BOB"));
  EXPECT_FALSE(site.Exists("SPOOL/CAROL"));
}

// The next number is one more than the highest waiting "$NDN" name without
// an extension, directories included; gaps are never filled.
TEST(NoticeTest, NextNumberFollowsTheHighestWaitingNotice) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // in OUT/
    std::vector<std::string> directories;
    std::string next;
  };
  const std::vector<std::string> others = {"$NDN0007", "$NDN0041", "$NDN", "$NDNTEMP",
                                           "$NDN0500.TXT"};
  const Case cases[] = {
      {"nothing waiting", {}, {}, "$NDN0001"},
      {"other files only", {"README", "NDN0900", "X$NDN0800"}, {}, "$NDN0001"},
      {"gaps stay", others, {}, "$NDN0042"},
      {"a directory counts", others, {"$NDN0100"}, "$NDN0101"},
      {"letter case of the prefix", {"$ndn0060", "$NDN0041"}, {}, "$NDN0061"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Site site;
    site.Standard();
    site.File("SPOOL/BOB", kFarMessage);
    std::map<std::string, std::string> expected;
    for (const std::string& name : c.files) {
      site.File("OUT/" + name, "waiting " + name + "\r\n");
      expected["OUT/" + name] = "waiting " + name + "\r\n";
    }
    for (const std::string& name : c.directories) {
      site.Dir("OUT/" + name);
      expected["OUT/" + name + "/"] = "";
    }
    const RunResult result = site.Run({"/NOH"});
    EXPECT_EQ(result.exit_code, 0) << result.console;
    expected["OUT/" + c.next] =
        NoticeHead("far@away.example") + DefaultNoticeText(kFarDate, "BOB@bbs.example.com");
    EXPECT_EQ(site.FilesIn("OUT/"), expected);
  }
}

// A log of two notices: a missing one is created, an existing one goes on
// after its old text, in place of a Ctrl-Z that ends it.
TEST(NoticeTest, LogTakesOneRecordPerNotice) {
  struct Case {
    const char* label;
    bool exists;
    std::string old_text;  // before the run
    std::string kept;      // what stays of it
  };
  const std::string old_record =
      "Thu, 5 Jan 95 9:03:07\r\n MAILSIFT: incoming mail to OLD was returned\r\n"
      " (Notice sent to x@y.example)\r\n\r\n";
  const Case cases[] = {
      {"missing log", false, "", ""},
      {"empty log", true, "", ""},
      {"log of one record", true, old_record, old_record},
      {"log ending in Ctrl-Z", true, old_record + "\x1a", old_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "MAILSIFT.LOG");
    if (c.exists) site.File("MAILSIFT.LOG", c.old_text);
    site.File("SPOOL/BOB", Message("zz@z.example", "Sun, 1 Jan 1995 09:00:00 +0000") +
                               Message("aa@a.example", "Sun, 1 Jan 1995 09:30:00 +0000"));
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << result.console;
    EXPECT_EQ(result.standard_output, "");
    const std::string log = site.Read("MAILSIFT.LOG");
    ASSERT_EQ(log.substr(0, c.kept.size()), c.kept);
    ExpectRecords(log.substr(c.kept.size()), {"aa@a.example", "zz@z.example"});
  }
}

// Only "*" itself means no log; the empty name is standard output.
TEST(NoticeTest, LogNameForms) {
  struct Case {
    std::string log_name;
    std::string file;  // the log file, or empty when there is none
  };
  const Case cases[] = {
      {"*", ""},
      {"", ""},
      {"* \t", ""},  // trailing blanks and TABs are no part of a setting
      {"LOG \t", "LOG"},
#ifndef _WIN32
      // A Windows name holds no "*".
      {" *", " *"},
      {"**", "**"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("LogName \"" + c.log_name + "\"");
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", c.log_name);
    site.File("SPOOL/BOB", kFarMessage);
    const std::map<std::string, std::string> before = site.Tree();
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << result.console;
    EXPECT_EQ(result.console, OneFileConsole(kDefaultTemplateLine, {"far@away.example"}));
    std::map<std::string, std::string> after = site.Tree();
    EXPECT_EQ(after.erase("OUT/$NDN0001"), 1u);
    EXPECT_EQ(after.erase("SPOOL/BOB"), 0u);
    std::map<std::string, std::string> expected = before;
    expected.erase("SPOOL/BOB");
    if (!c.file.empty()) {
      ASSERT_EQ(after.count(c.file), 1u);
      ExpectRecords(after[c.file], {"far@away.example"});
      after.erase(c.file);
    }
    EXPECT_EQ(after, expected);
    if (c.log_name.empty()) {
      ExpectRecords(result.standard_output, {"far@away.example"});
    } else {
      EXPECT_EQ(result.standard_output, "");
    }
  }
}

// With no notice written, an existing log is left as it is and a missing
// one is created empty.
TEST(NoticeTest, RunWithoutNoticeAddsNothingToTheLog) {
  const std::string old_text = "Thu, 5 Jan 95 9:03:07\r\n";
  Site existing;
  existing.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  existing.File("LOG", old_text);
  existing.File("SPOOL/ALICE", kFarMessage);  // not screened
  RunResult result = existing.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_EQ(existing.Read("LOG"), old_text);
  EXPECT_EQ(existing.Read("SPOOL/ALICE"), kFarMessage);

  Site missing;
  missing.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  result = missing.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_EQ(missing.Read("LOG"), "");
}

TEST(NoticeTest, TemplateLines) {
  struct Case {
    const char* label;
    std::string ndn_asc;
    std::string subject;
    std::vector<std::string> body;
  };
  const std::string long_line = std::string(248, 'x') + "%A";
  const Case cases[] = {
      {"empty file", "", kDefaultSubject, {" "}},
      {"subject only", "Subject: Your mail came back\r\n", "Subject: Your mail came back", {}},
      {"two subject lines, the last wins",
       "Subject: first\r\nDear sender,\r\nSUBJECT: second\r\n",
       "SUBJECT: second",
       {"Dear sender,"}},
      {"X-Subject: is a subject line",
       "X-Subject: returned\r\nbody\r\n",
       "X-Subject: returned",
       {"body"}},
      {"re subject: is a subject line",
       "Note\r\nre subject: lower\r\n",
       "re subject: lower",
       {"Note"}},
      {"no colon: a body line",
       "Subject x\r\nSubject : y\r\n",
       kDefaultSubject,
       {"Subject x", "Subject : y"}},
      {"empty line between two lines", "one\r\n\r\ntwo\r\n", kDefaultSubject, {"one", " ", "two"}},
      {"lone LF ends a line", "one\ntwo\r\n", kDefaultSubject, {"one", "two"}},
      {"no line end at the end", "Sent on %D.", kDefaultSubject, {"Sent on " + kFarDate + "."}},
      {"lower-case placeholders",
       "to %a on %d\r\n",
       kDefaultSubject,
       {"to BOB@bbs.example.com on " + kFarDate}},
      {"%A twice", "%A and %A\r\n", kDefaultSubject, {"BOB@bbs.example.com and %A"}},
      {"%A in the subject",
       "Subject: mail to %A\r\nfor %A\r\n",
       "Subject: mail to %A",
       {"for BOB@bbs.example.com"}},
      {"other percent signs", "100% %X %\r\n", kDefaultSubject, {"100% %X %"}},
      {"line of 250 cut at 255",
       long_line + "\r\n",
       kDefaultSubject,
       {std::string(248, 'x') + "BOB@bbs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Site site;
    site.Standard();
    site.File("NDN.ASC", c.ndn_asc);
    site.File("SPOOL/BOB", kFarMessage);
    const RunResult result = site.Run({"/NOHEADER"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, OneFileConsole(kUsingTemplateLine, {"far@away.example"}));
    EXPECT_EQ(site.Read("OUT/$NDN0001"),
              NoticeHead("far@away.example", c.subject) + CrLfLines(c.body));
  }
}

// Without body lines the header block follows the empty sixth line.
TEST(NoticeTest, SubjectOnlyTemplateWithHeader) {
  Site site;
  site.Standard();
  site.File("NDN.ASC", "Subject: Your mail came back\r\n");
  site.File("SPOOL/BOB", kFarMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(
      site.Read("OUT/$NDN0001"),
      NoticeHead("far@away.example", "Subject: Your mail came back") + HeaderCopy(kFarHeader));
}

// An empty spool file is one message with no address: no notice goes to
// nobody, and the log gets no record.
TEST(NoticeTest, EmptyReturnAddress) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  site.File("SPOOL/BOB", "");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, OneFileConsole(kDefaultTemplateLine, {}) +
                                "1 automatic or unaddressed messages not answered.\n");
  EXPECT_EQ(site.FilesIn("OUT/"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(site.Read("LOG"), "");
}

// A control byte can stand inside an address or a username; in the To: line
// and in the log it becomes a blank, so no remote text can add a header line
// to a notice or a record to the log. The header copy keeps the bytes as
// they came; the console shows each as a character.
TEST(NoticeTest, ControlBytesOfAddressAndUsernameBecomeBlanks) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  const std::vector<std::string> header = {"From x@y.example Mon Jan  2 10:00:00 1995",
                                           "From: <a\vb@x.org>", "Subject: a\x1b[2Jb", ""};
  site.File("SPOOL/BOB", CrLfLines(header) + "body\r\n");
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, OneFileConsole(kDefaultTemplateLine, {"a?b@x.org"}));
  EXPECT_EQ(
      site.Read("OUT/$NDN0001"),
      NoticeHead("a b@x.org") + DefaultNoticeText("", "BOB@bbs.example.com") + HeaderCopy(header));
  ExpectRecords(site.Read("LOG"), {"a b@x.org"});

#ifndef _WIN32  // a Windows name holds no control character
  // A username from a file name that holds a VT and a TAB.
  Site odd;
  odd.Standard("BO\vB\tX\r\n", "alice:x:Sysop:\r\n", "LOG");
  odd.File("SPOOL/bo\vb\tx", kFarMessage);
  const RunResult odd_result = odd.Run({"/NOH"});
  EXPECT_EQ(odd_result.exit_code, 0) << odd_result.console;
  EXPECT_EQ(odd.Read("OUT/$NDN0001"), NoticeHead("far@away.example") +
                                          DefaultNoticeText(kFarDate, "BO\vB\tX@bbs.example.com"));
  ExpectRecords(odd.Read("LOG"), {"far@away.example"}, "BO B X");
#endif
}

// A missing outbound directory stops the run right after UUBBOUT.CFG,
// before the log is opened or any spool file is read.
TEST(NoticeTest, MissingOutboundDirectoryStopsBeforeAnyNotice) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
  Remove(site, "OUT");
  site.File("SPOOL/BOB", kFarMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console, Banner() +
                                "\n** ERROR: missing required directory \"OUT/\"\n"
                                "\nfor help, type MAILSIFT ?\n");
  EXPECT_EQ(site.Read("SPOOL/BOB"), kFarMessage);
  EXPECT_FALSE(site.Exists("LOG"));
  EXPECT_FALSE(site.Exists("OUT"));
}

// A log that cannot be opened stops the run in setup, before the template
// line: a read-only log with 5, a log in a missing directory with 3.
TEST(NoticeTest, LogThatCannotBeOpenedStopsInSetup) {
  struct Case {
    const char* log_name;
    bool read_only_file;
    std::string standard_output;
    int exit_code;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"LOG", true, "Runtime error 005 at 0001:00CC.\r\n", 5,
       "mailsift: cannot append to \"LOG\": Permission denied\n"},
      {"NODIR/LOG", false, "Runtime error 003 at 0001:00B8.\r\n", 3,
       "mailsift: cannot create \"NODIR/LOG\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_name);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", c.log_name);
    if (c.read_only_file) site.File(c.log_name, "old\r\n").ReadOnly(c.log_name);
    site.File("SPOOL/BOB", kFarMessage);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.standard_output, c.standard_output);
    EXPECT_EQ(result.console, Banner() + c.diagnostic);
    if (c.read_only_file) {
      EXPECT_EQ(site.Read(c.log_name), "old\r\n");
    }
    EXPECT_EQ(site.Read("SPOOL/BOB"), kFarMessage);
    EXPECT_TRUE(site.FilesIn("OUT/").empty());
  }
}

}  // namespace
}  // namespace mailsift::testing
