/*
 * Compares the complete bytes of a notice with an expected string for a table of batches,
 * templates and settings. Each case builds a batch and a template from plain strings, calls
 * NoticeText once and checks the result exactly, so a lost line end or a changed order shows up.
 * The expected text is put together from Heading, the filled body and, where the header is copied,
 * kHeaderCopy.
 */
#include "notice/notice_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsift {
namespace {

// The heading every notice of these cases has but for its To: line.
std::string Heading(const std::string& to, const std::string& subject) {
  // The second CR LF after the subject is the empty line that parts the heading from the body.
  return "SMF-70\r\nMCB-Type: 1\r\nTo: IN: " + to +
         "\r\nFrom: MBBS@gate.example.com {MBBS: Sysop}\r\n" + subject + "\r\n\r\n";
}

// Starts with the empty line NoticeText puts before the copy, so it follows directly on the CR LF
// of the last body line.
const std::string kHeaderCopy = "\r\nOriginal message header follows:\r\n----\r\n";

TEST(NoticeTextTest, IsMadeFromTheBatchTheSettingsAndTheTemplate) {
  struct Case {
    const char* label;
    std::string address;
    std::string date;
    std::vector<std::string> header;
    std::string username;
    std::vector<std::string> body;
    bool include_header;
    std::string expected;
  };
  // With "@bbs.example.com" the recipient comes to 266 characters; the cut at 255 leaves the 250
  // U's and "@bbs.".
  const std::string long_user(250, 'U');
  const Case cases[] = {
      {"placeholders filled, header copied",
       "ann@x.org",
       "Mon, 3 Jan 2000",
       {"From: Ann <ann@x.org>", "Date: Mon, 3 Jan 2000", ""},
       "BOB",
       {"Sent on %D to %A.", " "},
       true,
       Heading("ann@x.org", "Subject: Returned") +
           "Sent on Mon, 3 Jan 2000 to BOB@bbs.example.com.\r\n \r\n" + kHeaderCopy +
           "From: Ann <ann@x.org>\r\nDate: Mon, 3 Jan 2000\r\n\r\n"},
      {"no header copy",
       "ann@x.org",
       "d",
       {"From: Ann <ann@x.org>", ""},
       "BOB",
       {"%a on %d"},
       false,
       Heading("ann@x.org", "Subject: Returned") + "BOB@bbs.example.com on d\r\n"},
      {"control bytes of the address blanked in the To: line only",
       "a\r\nb\x1b@x.org",
       "",
       {"From: a b\x1b@x.org"},
       "BOB",
       {},
       true,
       Heading("a  b @x.org", "Subject: Returned") + kHeaderCopy + "From: a b\x1b@x.org\r\n"},
      {"empty address, date and body",
       "",
       "",
       {},
       "BOB",
       {"%D|%A"},
       true,
       Heading("", "Subject: Returned") + "|BOB@bbs.example.com\r\n" + kHeaderCopy},
      {"recipient cut at 255 before it is filled in",
       "a@x",
       "",
       {},
       long_user,
       {"%A"},
       false,
       Heading("a@x", "Subject: Returned") + (long_user + "@bbs.example.com").substr(0, 255) +
           "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built afresh in each pass, since MakeBatch takes the lines over.
    LineList header;
    for (const std::string& line : c.header) header.Append(line);
    const auto batch = MakeBatch(c.address, c.date, std::move(header));
    NoticeTemplate notice_template;
    notice_template.SubjectLine = "Subject: Returned";
    for (const std::string& line : c.body) notice_template.Lines.Append(line);
    // Filled by position, so the values must follow the order of the fields in NoticeSettings.
    const NoticeSettings settings{"gate.example.com", "bbs.example.com", "Sysop", c.include_header};
    EXPECT_EQ(NoticeText(*batch, c.username, settings, notice_template), c.expected);
  }
}

}  // namespace
}  // namespace mailsift
