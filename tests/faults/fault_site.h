// A gateway site for the fault tests, on the in-memory platform or in a
// scratch directory on disk (both give Exists, FileBytes and Files): three
// screened spool files (two excluded, one unknown under /ALL), one
// that is not screened, a notice template, a log with an old record and a
// notice already waiting in the outbound directory.
#ifndef MAILSIFT_TESTS_FAULTS_FAULT_SITE_H_
#define MAILSIFT_TESTS_FAULTS_FAULT_SITE_H_

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/testing/test_toolkit.h"

namespace mailsift::testing {

inline constexpr char kLogPath[] = "MAILSIFT.LOG";
inline constexpr char kOutboundDir[] = "OUT/";
inline constexpr char kOldNotice[] = "OUT/$NDN0007";
inline constexpr char kOldLogRecord[] =
    "Mon, 14 Dec 26 21:02:45\r\n"
    " MAILSIFT: incoming mail to FORMER was returned\r\n"
    " (Notice sent to newsletter@shop.example)\r\n"
    "\r\n";

// The fake clock's time as the log writes it.
inline constexpr char kFakeTimestamp[] = "Sat, 1 Jan 00 0:05:09";

// One message: an envelope line, the header lines, an empty line, the body
// lines and the closing empty line.
inline std::string Message(const std::string& envelope, const std::vector<std::string>& header,
                           const std::vector<std::string>& body) {
  std::string text = "From " + envelope + "\r\n";
  for (const std::string& line : header) text += line + "\r\n";
  text += "\r\n";
  for (const std::string& line : body) text += line + "\r\n";
  return text + "\r\n";
}

// The screened spool files by path, with the username each is answered for.
struct SpoolFile {
  std::string path;
  std::string username;
  std::string bytes;
};

inline std::vector<SpoolFile> ScreenedSpoolFiles() {
  // JSMITH crosses several 4096-byte blocks and has two return addresses;
  // its third message returns to the first one's address in other letters.
  std::vector<std::string> long_body;
  for (int i = 0; i < 120; ++i) {
    long_body.push_back("The winter programme, line " + std::to_string(i) +
                        ": from the lake to the ridge, every Sunday.");
  }
  const std::string jsmith =
      Message("owner-hikers@lists.trails.example Mon Dec 21 08:14:02 2026",
              {"Received: from lists.trails.example by uucp.lakeside-bbs.example",
               "Sender: owner-hikers@lists.trails.example",
               "From: Trail Club <club@trails.example>", "To: jsmith@lakeside-bbs.example",
               "Subject: Winter walks", "Date: Mon, 21 Dec 2026 08:10:41 +0100"},
              long_body) +
      Message(
          "pat@mail.fenway.example Mon Dec 21 19:40:11 2026",
          {"From: Pat Doyle <pat@mail.fenway.example>", "Reply-To: pat.doyle@home.fenway.example",
           "Subject: Dinner", "Date: Mon, 21 Dec 2026 19:40:00 -0500"},
          {"Friday at eight?"}) +
      Message("OWNER-HIKERS@lists.trails.example Tue Dec 22 07:00:00 2026",
              {"Sender: OWNER-HIKERS@LISTS.TRAILS.EXAMPLE", "Subject: Reminder",
               "Date: Tue, 22 Dec 2026 07:00:00 +0100"},
              {"Do not forget the walk."});

  // FORMER's first header is so long that its notice needs more than one
  // write of the notice buffer.
  std::vector<std::string> trace_header = {"From: Shop Newsletter <newsletter@shop.example>",
                                           "Errors-To: bounces@shop.example",
                                           "Date: Tue, 22 Dec 2026 02:11:00 +0000"};
  for (int i = 0; i < 300; ++i) {
    trace_header.push_back("X-Trace-" + std::to_string(i) + ": " +
                           std::string(230, static_cast<char>('a' + i % 26)));
  }
  const std::string former =
      Message("MAILER-DAEMON@relay.shop.example Tue Dec 22 02:11:09 2026", trace_header,
              {"Up to 30% off until the end of the year."}) +
      Message("friend@old.example Wed Dec 23 12:00:00 2026",
              {"From: friend@old.example (An old friend)", "Subject: Still there?"},
              {"Write back."});

  const std::string stranger =
      Message("spammer@bulk.example Thu Dec 24 01:00:00 2026",
              {"From: <offers@bulk.example>", "Subject: Offer"}, {"Buy now."}) +
      Message("someone@else.example Thu Dec 24 02:00:00 2026",
              {"Subject: Hello", "Date: Thu, 24 Dec 2026 02:00:00 +0000"}, {"Hello."});

  return {{"SPOOL/JSMITH", "JSMITH", jsmith},
          {"SPOOL/FORMER", "FORMER", former},
          {"SPOOL/STRANGER", "STRANGER", stranger}};
}

// The site as it is before the run: its directory settings end in a
// backslash, as an operator on the gateway's own system writes them, and
// the alias file lies where the program looks for it, at
// /UUPLUS/LIB/ALIASES.
inline SiteLayout FaultSite(bool with_template = true) {
  SiteLayout site{
      .except = "jsmith\r\nformer\r\n",
      .password =
          "sysop:5f2a9c:Sysop:Lakeside Sysop:\r\nalice:81bb02:Alice:Alice Moreau:\r\n"
          "jsmith:77aa10:JSmith:John Smith:\r\nformer:00e1f4:Former:Closed account:\r\n",
      .log_name = kLogPath,
      .spool = "SPOOL\\",
      .gateway = "gateway.lakeside-bbs.example",
      .passwords = "PW\\",
      .domain = "lakeside-bbs.example",
      .outbound = "OUT\\",
      .ftp_name = "ftp",
      .aliases = "ALIAS postmaster root\r\nALIAS webmaster root\r\n",
      .files = {
          {kLogPath, std::string(kOldLogRecord) + "\x1a"},
          {kOldNotice,
           "SMF-70\r\nMCB-Type: 1\r\nTo: IN: hiker@trails.example\r\n"
           "From: MBBS@gateway.lakeside-bbs.example {MBBS: Alice}\r\nSubject: Re: club\r\n\r\n"
           "See you on Thursday.\r\n"},
          {"SPOOL/ALICE",
           Message("hiker@trails.example Tue Dec 22 09:30:00 2026",
                   {"From: hiker@trails.example", "Subject: Thursday"}, {"Bring the map."})},
      }};
  if (with_template) {
    site.files["NDN.ASC"] =
        "Subject: Returned mail: account closed\r\n\r\nYour message of %D\r\n"
        "to %A could not be delivered.\r\n\r\n-- The Lakeside BBS postmaster\r\n";
  }
  for (const SpoolFile& spool : ScreenedSpoolFiles()) site.files[spool.path] = spool.bytes;
  return site;
}

// The notices written into the outbound directory, by path, leaving out the
// one that was waiting before the run.
// The notices the gateway would send: "$NDN" and four digits, no extension.
// A temporary name that a failed removal left behind is not one of them.
template <typename Site>
std::map<std::string, std::string> NewNotices(const Site& site) {
  std::map<std::string, std::string> notices;
  const std::string prefix = std::string(kOutboundDir) + "$NDN";
  for (const auto& [path, bytes] : site.Files()) {
    const std::string rest = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "";
    const bool numbered =
        rest.size() == 4 && rest.find_first_not_of("0123456789") == std::string::npos;
    if (numbered && path != kOldNotice) notices[path] = bytes;
  }
  return notices;
}

// One notice record of the log.
struct LogRecord {
  std::string username;
  std::string address;
};

// Splits `text` into whole four-line records stamped with the fake clock;
// false when anything is left over or a line is not what a record holds.
inline bool ParseRecords(const std::string& text, std::vector<LogRecord>* records) {
  static const std::regex kRecord(
      "([^\r\n]*)\r\n MAILSIFT: incoming mail to ([^\r\n]*) was returned\r\n"
      " \\(Notice sent to ([^\r\n]*)\\)\r\n\r\n");
  std::size_t at = 0;
  while (at < text.size()) {
    std::smatch match;
    const std::string rest = text.substr(at);
    if (!std::regex_search(rest, match, kRecord, std::regex_constants::match_continuous)) {
      return false;
    }
    if (match[1] != kFakeTimestamp) return false;
    records->push_back(LogRecord{match[2], match[3]});
    at += static_cast<std::size_t>(match.length(0));
  }
  return true;
}

// The address of a notice's "To: IN: " line.
inline std::string ToLine(const std::string& notice) {
  const std::size_t start = notice.find("\r\nTo: IN: ");
  if (start == std::string::npos) return {};
  const std::size_t from = start + 10;
  return notice.substr(from, notice.find("\r\n", from) - from);
}

}  // namespace mailsift::testing

#endif  // MAILSIFT_TESTS_FAULTS_FAULT_SITE_H_
