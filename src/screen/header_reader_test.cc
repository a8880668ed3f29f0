/*
 * Runs ReadSpoolMessages over small spool files kept in a fake platform and compares the batches
 * and counts with expected ones. The fixture's Read does the whole round: it stores a text as a
 * file, opens it with a chosen buffer size, has it read and turns the batches into BatchView
 * values that gtest can compare and print. It leaves the counts in messages_ and unanswered_, so a
 * test checks them before it reads again. Many tests are tables of cases, where the failure
 * message names the case. ExtractAddress is tested by itself, without a file.
 */
#include "screen/header_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/batch.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"

namespace mailsift {
namespace {

// What one batch holds, in a form that compares and prints.
struct BatchView {
  std::string address;
  // Empty when the header held no Date line with a value.
  std::string date;
  // The kept lines without their line ends. A closing "" is the empty line that ended the header;
  // a header ended by the end of the file lacks it.
  std::vector<std::string> header;
};

// gtest compares whole vectors of views with this, so one differing header line fails a check even
// when address and date agree.
bool operator==(const BatchView& a, const BatchView& b) {
  return a.address == b.address && a.date == b.date && a.header == b.header;
}

// gtest finds this by the type of the value and prints a failing view with it. Quotes and brackets
// make outer blanks and empty lines visible: address "a", no date and a single empty header line
// print as {address "a", date "", header []}.
std::ostream& operator<<(std::ostream& out, const BatchView& batch) {
  out << "{address \"" << batch.address << "\", date \"" << batch.date << "\", header";
  for (const std::string& line : batch.header) out << " [" << line << "]";
  return out << "}";
}

class HeaderReaderTest : public ::testing::Test {
 protected:
  // Reads `text` as a spool file through a buffer of `buffer_size` bytes and
  // returns its batches in list order; messages_ gets the messages counted,
  // unanswered_ those that made no batch because nothing may answer them.
  std::vector<BatchView> Read(const std::string& text, std::size_t buffer_size = 4096) {
    // Each call uses the same file name, so a test that calls Read in a loop relies on the new
    // text taking the place of the earlier one.
    fake_.AddFile("SPOOL/BOB", text);
    TextInput spool;
    spool.Open("SPOOL/BOB", buffer_size);
    BatchList batches;
    // The reader adds to the counts it is given. Fresh ones in each call make messages_ and
    // unanswered_ speak of this reading alone.
    MessageCounts counts;
    ReadSpoolMessages(spool.lines, batches, counts);
    messages_ = counts.read;
    unanswered_ = counts.unanswered;
    // A check that does not stop the helper: the file is closed and the views are built even when
    // it fails.
    EXPECT_TRUE(spool.file.is_open()) << "the reader leaves the file open";
    spool.Close();
    std::vector<BatchView> views;
    // The batches are visited after the file is closed, so their text must not depend on the
    // reader's buffer.
    batches.Visit([&](const Batch& batch) {
      BatchView view{batch.ReturnAddress, batch.DateText, {}};
      batch.HeaderLines.Visit([&](std::string_view line) { view.header.emplace_back(line); });
      views.push_back(view);
    });
    // The views own copies of all text as std::string, so they stay valid once the list has let go
    // of its batches.
    batches.Release();
    return views;
  }

  // The return addresses of the batches of `text`, in list order.
  std::vector<std::string> Addresses(const std::string& text) {
    std::vector<std::string> addresses;
    // Goes through Read, so messages_ and unanswered_ are set here as well and can be checked
    // after the call.
    for (const BatchView& batch : Read(text)) addresses.push_back(batch.address);
    return addresses;
  }

  // Must stand before scoped_, which is built from a reference to it. Members are destroyed in
  // reverse order, so scoped_ goes while the fake still exists.
  FakePlatform fake_;
  ScopedPlatform scoped_{fake_};
  // Both counts belong to the latest Read only; the next call overwrites them.
  std::uint32_t messages_ = 0;
  std::uint32_t unanswered_ = 0;
};

TEST(ExtractAddressTest, TakesAngleBracketsOrTheTextAfterTheFieldName) {
  struct Case {
    const char* line;
    const char* address;
  };
  const Case cases[] = {
      {"From: Ann Smith <ann@x.org>", "ann@x.org"},
      {"From: <ann@x.org> <bob@y.org>", "ann@x.org"},
      {"From: \"A <B\" ann@x.org>", "B\" ann@x.org"},
      {"From: ann@x.org (Ann Smith)", "ann@x.org (Ann Smith)"},
      {"From: x> Ann <ann@x.org>", "x> Ann <ann@x.org>"},
      {"From: Ann <ann@x.org", "Ann <ann@x.org"},
      {"From: <>", ""},
      {"From: Ann <>", ""},
      {"<ann@x.org>", "ann@x.org"},
      {"  Sender: \t ann@x.org  ", "ann@x.org  "},
      {"From:", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractAddress(c.line), c.address) << "line: " << c.line;
  }
}

// The rank of the fields decides, not their order in the header; within one rank the later line
// replaces the earlier. An address that comes out empty takes no part, so the next rank gets its
// turn, down to the envelope value.
TEST_F(HeaderReaderTest, ChoosesErrorsToThenSenderThenFromThenEnvelope) {
  struct Case {
    const char* what;
    std::string header;  // the lines after the envelope line
    const char* address;
  };
  // The tags are matched in different ways. "errors-to:" counts anywhere in a line, even in a
  // subject, while "Sender: " and "From: " count only at its start and with their blank. A line
  // holding "reply-to:" is taken out first, so an "errors-to:" on it is not seen; without the
  // colon "reply-to" takes nothing. Letter case does not matter.
  const Case cases[] = {
      {"all three", "From: f@x.org\r\nSender: s@x.org\r\nErrors-To: e@x.org\r\n", "e@x.org"},
      {"Errors-To first", "Errors-To: e@x.org\r\nSender: s@x.org\r\nFrom: f@x.org\r\n", "e@x.org"},
      {"Sender and From:", "From: f@x.org\r\nSender: s@x.org\r\n", "s@x.org"},
      {"From: alone", "From: Fred <f@x.org>\r\n", "f@x.org"},
      {"none", "Subject: hi\r\n", "env@x.org Mon Jan  3 10:00:00 2000"},
      {"Reply-To ignored", "Reply-To: r@x.org\r\n", "env@x.org Mon Jan  3 10:00:00 2000"},
      {"In-Reply-To ignored", "In-Reply-To: <r@x.org>\r\n", "env@x.org Mon Jan  3 10:00:00 2000"},
      {"Reply-To wins over Errors-To on one line", "Subject: Reply-To: or Errors-To: <e@x.org>\r\n",
       "env@x.org Mon Jan  3 10:00:00 2000"},
      {"reply-to without its colon", "Subject: reply-to or errors-to: <e@x.org>\r\n", "e@x.org"},
      {"X-Errors-To", "From: f@x.org\r\nX-Errors-To: <xe@x.org>\r\n", "xe@x.org"},
      {"errors-to: in a subject", "From: f@x.org\r\nSubject: set errors-to: <q@x.org>\r\n",
       "q@x.org"},
      {"errors-to: in a subject, no brackets", "Subject: errors-to: q@x.org\r\n",
       "errors-to: q@x.org"},
      {"letter case of the field names", "from: f@x.org\r\nSENDER: s@x.org\r\n", "s@x.org"},
      {"Sender: without its blank", "Sender:s@x.org\r\nFrom: f@x.org\r\n", "f@x.org"},
      {"From: without its blank", "From:f@x.org\r\n", "env@x.org Mon Jan  3 10:00:00 2000"},
      {"field name after a blank", " Sender: s@x.org\r\nFrom: f@x.org\r\n", "f@x.org"},
      {"a later From: replaces", "From: f@x.org\r\nFrom: g@x.org\r\n", "g@x.org"},
      {"a later Sender replaces", "Sender: s@x.org\r\nSender: t@x.org\r\n", "t@x.org"},
      {"empty brackets take no part", "Errors-To: <>\r\nSender: <>\r\nFrom: f@x.org\r\n",
       "f@x.org"},
      {"empty From: gives the envelope", "From: <>\r\n", "env@x.org Mon Jan  3 10:00:00 2000"},
      {"a From line inside the header", "From: <>\r\nFrom other\r\n", "other"},
      // The header tests see the lines that start the fields marking a
      // message as they see every other line.
      {"an Auto-Submitted line the reply tag takes",
       "From: f@x.org\r\nAuto-Submitted: no (in-reply-to: <r@x.org>) errors-to: <e@x.org>\r\n",
       "f@x.org"},
      {"an Auto-Submitted line the errors tag takes",
       "From: f@x.org\r\nAuto-Submitted: no errors-to: <e@x.org>\r\n", "e@x.org"},
      {"a Content-Type line holding errors-to:",
       "From: f@x.org\r\nContent-Type: text/plain (errors-to: <e@x.org>)\r\n", "e@x.org"},
  };
  for (const Case& c : cases) {
    const auto batches =
        Read("From env@x.org Mon Jan  3 10:00:00 2000\r\n" + c.header + "\r\nbody\r\n");
    // Stops the test here, since the next check reads batches[0].
    ASSERT_EQ(batches.size(), 1u) << c.what;
    EXPECT_EQ(batches[0].address, c.address) << c.what;
    EXPECT_EQ(messages_, 1u) << c.what;
    EXPECT_EQ(unanswered_, 0u) << c.what;
  }
}

TEST_F(HeaderReaderTest, KeepsTheFirstDateLine) {
  struct Case {
    const char* what;
    std::string header;
    const char* date;
  };
  // The date is the line less its first word, as with an address without brackets. In "DATE:Tue 4
  // Jan" the first word is "DATE:Tue", which leaves "4 Jan". The name must start the line, so
  // "Resent-Date:" gives nothing, and a line with an empty value leaves the place open for a later
  // one.
  const Case cases[] = {
      {"plain", "Date: Mon, 3 Jan 2000 10:00:00 +0100\r\n", "Mon, 3 Jan 2000 10:00:00 +0100"},
      {"upper case, no blank", "DATE:Tue 4 Jan\r\n", "4 Jan"},
      {"no blank, the first word glued to it", "Date:Mon, 3 Jan\r\n", "3 Jan"},
      {"blanks and tabs after it", "date: \t Mon  3\r\n", "Mon  3"},
      {"a second one ignored", "Date: first\r\nDate: second\r\n", "first"},
      {"an empty one does not count", "Date:\r\nDate: second\r\n", "second"},
      {"other fields ending in Date:", "Resent-Date: r\r\nX-Date: x\r\n", ""},
      {"none", "Subject: s\r\n", ""},
  };
  for (const Case& c : cases) {
    // The added "\r\n" is the empty line that ends the header.
    const auto batches = Read("From env@x.org\r\n" + c.header + "\r\n");
    ASSERT_EQ(batches.size(), 1u) << c.what;
    EXPECT_EQ(batches[0].date, c.date) << c.what;
  }
}

TEST_F(HeaderReaderTest, CopiesEachHeaderAsRead) {
  // The first body holds an empty line of its own, which starts and ends nothing there: only the
  // From line behind it opens the second message.
  const auto batches = Read(
      "From First@Example.ORG Mon Jan  3\r\n"
      "From: First <first@example.org>\r\n"
      "   \r\n"
      "Date: d1\r\n"
      "\r\n"
      "body 1\r\n"
      "\r\n"
      "From Second@Example.ORG Tue Jan  4\r\n"
      "Subject: two\r\n"
      "\r\n"
      "body 2\r\n");
  ASSERT_EQ(batches.size(), 2u);
  // A line of blanks does not end a header: the Date line after it counts.
  EXPECT_EQ(batches[0], (BatchView{"first@example.org",
                                   "d1",
                                   {"From First@Example.ORG Mon Jan  3",
                                    "From: First <first@example.org>", "   ", "Date: d1", ""}}));
  // A later message's envelope line was found in the body: not in its copy,
  // and its value is upper-cased, the date included.
  EXPECT_EQ(batches[1], (BatchView{"SECOND@EXAMPLE.ORG TUE JAN  4", "", {"Subject: two", ""}}));
  EXPECT_EQ(messages_, 2u);
}

TEST_F(HeaderReaderTest, CutsLongLinesAndTestsOnlyWhatIsKept) {
  const std::string start = "Subject: " + std::string(246, 's');  // 255 bytes
  const auto batches = Read("From env@x.org\r\n" + start + " Errors-To: <e@x.org>\r\n" +
                            "Date: " + std::string(300, 'd') + "\r\n\r\n");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].address, "env@x.org");
  // "Date: " takes 6 of the 255 bytes, so 249 of the 300 letters remain.
  EXPECT_EQ(batches[0].date, std::string(249, 'd'));
  EXPECT_EQ(batches[0].header, (std::vector<std::string>{"From env@x.org", start,
                                                         "Date: " + std::string(249, 'd'), ""}));
}

// The end of the file ends a header even when no line was read. That header has no address, so its
// message counts as read and as unanswered.
TEST_F(HeaderReaderTest, EmptyFileGivesOneUnansweredMessage) {
  EXPECT_EQ(Read(""), std::vector<BatchView>{});
  EXPECT_EQ(messages_, 1u);
  EXPECT_EQ(unanswered_, 1u);
}

// The end of the file ends a header as an empty line would: the message is
// counted and answered, its copy holding the lines read. An envelope line
// that ends the file is a message of that line alone.
TEST_F(HeaderReaderTest, EndOfTheFileEndsTheLastMessage) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<BatchView> batches;
    std::uint32_t messages;
    std::uint32_t unanswered;
  };
  // The first message of several cases: its header was ended by an empty line, so its copy closes
  // with "". The messages cut by the end of the file have no such line in theirs.
  const BatchView first{"a@x.org", "", {"From a@x.org", ""}};
  const Case cases[] = {
      {"a header without its empty line",
       "From a@x.org\r\nFrom: f@x.org\r\n",
       {{"f@x.org", "", {"From a@x.org", "From: f@x.org"}}},
       1,
       0},
      {"and without its last line end",
       "From a@x.org\r\nFrom: f@x.org",
       {{"f@x.org", "", {"From a@x.org", "From: f@x.org"}}},
       1,
       0},
      {"an envelope line alone", "From a@x.org", {{"a@x.org", "", {"From a@x.org"}}}, 1, 0},
      {"line ends of LF alone",
       "From a@x.org\nFrom: f@x.org\nDate: d\n",
       {{"f@x.org", "d", {"From a@x.org", "From: f@x.org", "Date: d"}}},
       1,
       0},
      {"the last of two",
       "From a@x.org\r\n\r\nbody\r\nFrom b@x.org\r\nFrom: f@x.org\r\n",
       {first, {"f@x.org", "", {"From: f@x.org"}}},
       2,
       0},
      {"a folded field the end closes",
       "From a@x.org\r\n\r\nbody\r\nFrom b@x.org\r\nAuto-Submitted:\r\n auto-replied",
       {first},
       2,
       1},
      {"an envelope line found in a body ends the file",
       "From a@x.org\r\n\r\nbody\r\nFrom b@y.org Tue",
       {first, {"B@Y.ORG TUE", "", {"From b@y.org Tue"}}},
       2,
       0},
      {"and with its line end",
       "From a@x.org\r\n\r\nbody\r\nFrom b@y.org Tue\r\n",
       {first, {"B@Y.ORG TUE", "", {"From b@y.org Tue"}}},
       2,
       0},
      {"a mailer daemon's envelope line ends the file",
       "From a@x.org\r\n\r\nbody\r\nFrom MAILER-DAEMON@y.org Tue\r\n",
       {first},
       2,
       1},
      {"a body line that starts no message ends the file",
       "From a@x.org\r\n\r\nbody\r\nFrom nobody\r\n",
       {first},
       1,
       0},
      {"the run of Ctrl-Z that closes the file is no part of the header",
       "From a@x.org\r\nFrom: f@x.org\x1a\x1a\x1a",
       {{"f@x.org", "", {"From a@x.org", "From: f@x.org"}}},
       1,
       0},
  };
  for (const Case& c : cases) {
    // Read comes first, since the two checks below look at the counts it leaves behind.
    EXPECT_EQ(Read(c.text), c.batches) << c.what;
    EXPECT_EQ(messages_, c.messages) << c.what;
    EXPECT_EQ(unanswered_, c.unanswered) << c.what;
    // The line views the reader holds outlive the refills at the end.
    for (const std::size_t size : {1u, 2u, 5u}) {
      // With a buffer of one byte each line is spread over many refills, and the CR and LF of a
      // line end come in separate ones. The result must equal that of the large buffer.
      EXPECT_EQ(Read(c.text, size), c.batches) << c.what << ", buffer of " << size;
    }
  }
  // Whatever a Ctrl-Z in the middle of a header makes of the bytes behind
  // it, the message is answered once.
  EXPECT_EQ(Addresses("From a@x.org\r\n\x1a\r\n\r\n"), std::vector<std::string>{"a@x.org"});
  EXPECT_EQ(messages_, 1u);
}

TEST_F(HeaderReaderTest, EmptyLineBeforeTheFirstEnvelopeEndsAHeader) {
  // The first header ends at once, so the reader is in a body when it meets Ann's envelope line.
  // The line is therefore absent from the copy and its value is upper-cased.
  const auto batches = Read(
      "\r\n"
      "From Ann@X.org Mon\r\n"
      "Subject: s\r\n"
      "\r\n"
      "body\r\n");
  // The empty line is a message without an address: counted, not answered.
  EXPECT_EQ(batches, (std::vector<BatchView>{{"ANN@X.ORG MON", "", {"Subject: s", ""}}}));
  EXPECT_EQ(messages_, 2u);
  EXPECT_EQ(unanswered_, 1u);
}

// In a body a line opens a message only if it starts with "From " in any letter case and the text
// behind the blanks has an "@" and a "." that is not its first character. Other lines are skipped
// as body text.
TEST_F(HeaderReaderTest, BodyEndsOnlyAtAFromLineWithAnAddress) {
  struct Case {
    const char* line;
    bool starts_message;
  };
  const Case cases[] = {
      {"From g@h.i Tue Jan  4", true},
      {"from g@h.i", true},
      {"FROM g@h.i", true},
      {"From   g@h.i", true},
      {"From g.h@i", true},  // its first "." is the second character
      {"From @h.i", true},
      {"From g@.i", true},
      {"From <g@h.i>", true},
      {"From gh.i Tue", false},  // no "@"
      {"From g@hi", false},      // no "."
      {"From .g@h.i", false},    // "." first
      {"From .", false},
      {"From ", false},
      {"From", false},
      {"From: g@h.i", false},
      {">From g@h.i", false},
      {" From g@h.i", false},
      {"Fromg@h.i x", false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("From a@x.org\r\nFrom: first@x.org\r\n\r\n") + c.line +
                             "\r\nFrom: second@x.org\r\n\r\n";
    const std::vector<std::string> expected =
        c.starts_message ? std::vector<std::string>{"first@x.org", "second@x.org"}
                         : std::vector<std::string>{"first@x.org"};
    EXPECT_EQ(Addresses(text), expected) << "body line: " << c.line;
    // Each message expected here has an address of its own, so the number of addresses is also the
    // number of messages.
    EXPECT_EQ(messages_, expected.size()) << "body line: " << c.line;
  }
}

TEST_F(HeaderReaderTest, OrdersBatchesAndTheFirstMessageWins) {
  // The envelope address is the same in all messages, so only the From: field can tell their
  // batches apart.
  auto message = [](const std::string& from, const std::string& date) {
    return "From env@x.org\r\nDate: " + date + "\r\nFrom: " + from + "\r\n\r\nbody\r\n";
  };
  const std::string text = "Date: d0\r\n\r\n" +  // no sender at all: the empty address
                           message("b@x.org", "d1") + message("A@x.org", "d2") +
                           message("_@x.org", "d3") + message("a@X.ORG", "d4") +
                           message("\xe9@x.org", "d5") + message("\xc9@x.org", "d6") +
                           message("Z@x.org", "d7") + message("a@x.orgz", "d8") +
                           "From env@x.org\r\nFrom \r\n\r\n";  // empty again
  const auto batches = Read(text);
  std::vector<std::string> addresses;
  for (const BatchView& batch : batches) addresses.push_back(batch.address);
  // The order follows from comparing upper-cased letters: "Z" stands before "_", while a
  // lower-case "z" would come after it. Bytes above ASCII compare as unsigned, so they come last,
  // and "\xc9" and "\xe9" are not folded into one address.
  EXPECT_EQ(addresses, (std::vector<std::string>{"A@x.org", "a@x.orgz", "b@x.org", "Z@x.org",
                                                 "_@x.org", "\xc9@x.org", "\xe9@x.org"}));
  EXPECT_EQ(messages_, 10u);
  EXPECT_EQ(unanswered_, 2u);  // the two without an address
  ASSERT_EQ(batches.size(), 7u);
  // Date d2 shows that the first message won over d4, and the address keeps the spelling of that
  // message. The envelope line was found in a body and is missing from the copy.
  EXPECT_EQ(batches[0], (BatchView{"A@x.org", "d2", {"Date: d2", "From: A@x.org", ""}}));
}

TEST_F(HeaderReaderTest, MessagesFromMailSoftwareMakeNoBatch) {
  struct Case {
    const char* what;
    const char* envelope;  // the first line
    std::string header;    // the lines after it
    bool answered;
  };
  // The value of a field is judged with its folded lines joined and its blanks and TABs dropped:
  // "n" and " o" make "no", which is answered, and "multipart/" and " report" make a report.
  // Return-Path must then be exactly "<>", so "<> x" marks nothing, while the other two fields are
  // tested by how their value begins. A mark stays: a later harmless Content-Type does not lift
  // it. The envelope works differently, as its last line decides.
  const Case cases[] = {
      {"ordinary", "From ann@x.org Mon", "From: ann@x.org\r\n", true},
      // The envelope line's address word.
      {"empty angle brackets", "From <> Mon", "From: ann@x.org\r\n", false},
      {"empty angle brackets after blanks", "From \t <>  Mon", "From: ann@x.org\r\n", false},
      {"no address word", "From ", "From: ann@x.org\r\n", false},
      {"the mailer daemon", "From MAILER-DAEMON Mon", "From: ann@x.org\r\n", false},
      {"the mailer daemon of a host", "From mailer-daemon@mx.example Mon", "From: ann@x.org\r\n",
       false},
      {"before the last @", "From Mailer-Daemon@a@mx.example", "From: ann@x.org\r\n", true},
      {"a host of that name", "From ann@MAILER-DAEMON Mon", "From: ann@x.org\r\n", true},
      {"a longer name", "From mailer-daemons@x.org Mon", "From: ann@x.org\r\n", true},
      {"envelope word in angle brackets", "From <MAILER-DAEMON@x.org> Mon", "From: ann@x.org\r\n",
       true},
      {"a later envelope line decides", "From <> Mon", "From ann@x.org Tue\r\n", true},
      {"a later blank envelope line decides", "From ann@x.org Mon", "From \r\nFrom: a@x.org\r\n",
       false},
      // Return-Path.
      {"Return-Path: <>", "From ann@x.org", "Return-Path: <>\r\n", false},
      {"return-path:<>", "From ann@x.org", "return-path:<>\r\n", false},
      {"blanks and TABs inside", "From ann@x.org", "Return-Path: \t< >\t \r\n", false},
      {"folded", "From ann@x.org", "Return-Path:\r\n \t<>\r\nSubject: s\r\n", false},
      {"an address", "From ann@x.org", "Return-Path: <ann@x.org>\r\n", true},
      {"more than <>", "From ann@x.org", "Return-Path: <> x\r\n", true},
      {"folded onto more", "From ann@x.org", "Return-Path: <>\r\n\tx\r\n", true},
      {"another field", "From ann@x.org", "X-Return-Path: <>\r\n", true},
      {"after a blank", "From ann@x.org", " Return-Path: <>\r\n", true},
      {"a line the errors tag takes", "From ann@x.org", "Return-Path: <> Errors-To: e@x.org\r\n",
       true},  // its value is more than <>
      // Auto-Submitted.
      {"no", "From ann@x.org", "Auto-Submitted: no\r\n", true},
      {"NO with a comment", "From ann@x.org", "AUTO-SUBMITTED:No (by hand)\r\n", true},
      {"n o", "From ann@x.org", "Auto-Submitted: n \to\r\n", true},
      {"auto-replied", "From ann@x.org", "Auto-Submitted: auto-replied\r\n", false},
      {"auto-generated", "From ann@x.org", "auto-submitted: auto-generated\r\n", false},
      {"nothing", "From ann@x.org", "Auto-Submitted:\r\n", false},
      {"blanks only, the last line", "From ann@x.org", "Auto-Submitted: \t \r\n", false},
      {"no folded", "From ann@x.org", "Auto-Submitted:\r\n\tno\r\n", true},
      {"auto-replied folded", "From ann@x.org", "Auto-Submitted:\r\n auto-replied\r\n", false},
      {"no folded in two", "From ann@x.org", "Auto-Submitted: n\r\n o\r\n", true},
      {"a second line", "From ann@x.org", "Auto-Submitted: no\r\nAuto-Submitted: auto\r\n", false},
      {"a blank before the colon", "From ann@x.org", "Auto-Submitted : auto-replied\r\n", true},
      {"a line the reply tag takes", "From ann@x.org",
       "Auto-Submitted: auto-replied (in-reply-to: <123@example.net>)\r\n", false},
      {"a line the errors tag takes", "From ann@x.org",
       "From: ann@x.org\r\nAuto-Submitted: auto-replied (errors-to: <e@x.org>)\r\n", false},
      // Content-Type.
      {"a report", "From ann@x.org",
       "Content-Type: multipart/report; report-type=delivery-status;\r\n", false},
      {"in any letter case", "From ann@x.org", "CONTENT-type:Multipart/REPORT\r\n", false},
      {"folded", "From ann@x.org",
       "Content-Type:\r\n\tmultipart/report;\r\n report-type=feedback-report\r\n", false},
      {"folded in the word", "From ann@x.org", "Content-Type: multipart/\r\n report\r\n", false},
      {"blanks inside", "From ann@x.org", "Content-Type: multi part/ report\r\n", false},
      {"the last line", "From ann@x.org", "Subject: s\r\nContent-Type: multipart/report\r\n",
       false},
      {"a report and another", "From ann@x.org",
       "Content-Type: multipart/report\r\nContent-Type: text/plain\r\n", false},
      {"another and a report", "From ann@x.org",
       "Content-Type: text/plain\r\nContent-Type: multipart/report\r\n", false},
      {"a report and Auto-Submitted: no", "From ann@x.org",
       "Auto-Submitted: no\r\nContent-Type: multipart/report\r\n", false},
      {"a line the reply tag takes", "From ann@x.org",
       "Content-Type: multipart/report (in-reply-to: <1@x.org>)\r\n", false},
      {"mixed", "From ann@x.org", "Content-Type: multipart/mixed; boundary=x\r\n", true},
      {"a report further on", "From ann@x.org", "Content-Type: text/plain; x=multipart/report\r\n",
       true},
      {"folded onto another type", "From ann@x.org", "Content-Type: text/\r\n report\r\n", true},
      {"cut short", "From ann@x.org", "Content-Type: multipart/repor\r\n", true},
      {"another field", "From ann@x.org", "X-Content-Type: multipart/report\r\n", true},
      {"after a blank", "From ann@x.org", "Subject: s\r\n Content-Type: multipart/report\r\n",
       true},
      {"a blank before the colon", "From ann@x.org", "Content-Type : multipart/report\r\n", true},
      // The return address chosen.
      {"a delivery system", "From ann@x.org",
       "From: Mail Delivery System <MAILER-DAEMON@mx.example>\r\n", false},
      {"with a comment", "From ann@x.org", "Sender: mailer-daemon@mx.example (Mail Delivery)\r\n",
       false},
      {"with a trailing >", "From ann@x.org", "From: MAILER-DAEMON@mx.example>\r\n", false},
      {"the envelope value", "From <MAILER-DAEMON@x.org> Mon", "Subject: s\r\n", false},
      {"not the one chosen", "From ann@x.org",
       "Errors-To: <postmaster@x.org>\r\nFrom: MAILER-DAEMON@x.org\r\n", true},
      {"the postmaster", "From ann@x.org", "From: Postmaster <postmaster@x.org>\r\n", true},
      {"the name alone", "From ann@x.org", "From: \"MAILER-DAEMON\" <ann@x.org>\r\n", true},
  };
  for (const Case& c : cases) {
    // The envelope is the first line of the file, where "From " is enough. In a body "From <> Mon"
    // would start no message, as it has no "@" and no ".".
    const auto batches = Read(std::string(c.envelope) + "\r\n" + c.header + "\r\nbody\r\n");
    EXPECT_EQ(batches.size(), c.answered ? 1u : 0u) << c.what;
    EXPECT_EQ(messages_, 1u) << c.what;
    EXPECT_EQ(unanswered_, c.answered ? 0u : 1u) << c.what;
  }
}

// Only the message's own header marks it: a report quoted or attached in a
// body, where the part headers of a MIME message stand, is body text.
TEST_F(HeaderReaderTest, ReportInABodyPartMarksNothing) {
  // Each of the three fields in the part would mark the message if it stood in the header. The
  // empty line before "--b" has already ended that.
  const auto batches = Read(
      "From ann@x.org Mon\r\n"
      "From: ann@x.org\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
      "\r\n"
      "--b\r\n"
      "Content-Type: multipart/report; report-type=delivery-status\r\n"
      "Auto-Submitted: auto-replied\r\n"
      "Return-Path: <>\r\n"
      "\r\n"
      "--b--\r\n");
  EXPECT_EQ(batches.size(), 1u);
  EXPECT_EQ(messages_, 1u);
  EXPECT_EQ(unanswered_, 0u);
}

TEST_F(HeaderReaderTest, LaterMessageFromTheSameAddressMakesTheBatch) {
  const auto batches = Read(
      "From ann@x.org Mon\r\n"
      "From: ann@x.org\r\n"
      "Auto-Submitted: auto-replied\r\n"
      "\r\n"
      "away\r\n"
      "From MAILER-DAEMON@mx.example Tue\r\n"  // found in the body, upper-cased
      "From: ann@x.org\r\n"
      "\r\n"
      "From ann@x.org Wed\r\n"
      " auto-replied\r\n"  // no field is open to take it
      "From: ann@x.org\r\n"
      "Date: d3\r\n"
      "\r\n");
  // The line " auto-replied" is kept in the copy but continues no field. No mark of the first
  // message may carry over to this one.
  EXPECT_EQ(batches,
            (std::vector<BatchView>{
                {"ann@x.org", "d3", {" auto-replied", "From: ann@x.org", "Date: d3", ""}}}));
  EXPECT_EQ(messages_, 3u);
  EXPECT_EQ(unanswered_, 2u);
}

// A lone LF and a lone CR end lines as CR LF does, in headers and bodies
// alike; the copy holds the lines without their line ends.
TEST_F(HeaderReaderTest, ReadsEveryKindOfLineEnd) {
  struct Case {
    const char* what;
    std::string eol;   // the line end of the first message
    std::string eol2;  // the line end of the second
  };
  const Case cases[] = {
      {"LF", "\n", "\n"},
      {"CR", "\r", "\r"},
      {"CR LF then LF", "\r\n", "\n"},
      {"LF then CR", "\n", "\r"},
  };
  for (const Case& c : cases) {
    const std::string& a = c.eol;
    const std::string& b = c.eol2;
    // The doubled line end after "d1" and the one after "Subject: s" are the empty lines that end
    // the headers. The kind of line end changes only after "Tue", with text on both sides, so two
    // kinds never meet and form a different pair.
    const std::string text = "From ann@x.org Mon" + a + "From: Ann <ann@x.org>" + a + "Date: d1" +
                             a + a + "body" + a + "From bob@y.org Tue" + b + "Subject: s" + b + b +
                             "x" + b;
    const auto batches = Read(text);
    EXPECT_EQ(
        batches,
        (std::vector<BatchView>{
            {"ann@x.org", "d1", {"From ann@x.org Mon", "From: Ann <ann@x.org>", "Date: d1", ""}},
            {"BOB@Y.ORG TUE", "", {"Subject: s", ""}}}))
        << c.what;
    EXPECT_EQ(messages_, 2u) << c.what;
    for (const std::size_t size : {1u, 2u, 5u}) {
      EXPECT_EQ(Read(text, size), batches) << c.what << ", buffer of " << size;
    }
  }
  // In one file: the body line after a lone CR starts the next message, and
  // "\n\r" is two line ends, so an empty line.
  const auto mixed = Read("From a@x.org\nFrom: a@x.org\n\rbody\rFrom b@y.org\r\n\n");
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].header, (std::vector<std::string>{"From a@x.org", "From: a@x.org", ""}));
  EXPECT_EQ(mixed[1].address, "B@Y.ORG");
}

TEST_F(HeaderReaderTest, BufferSizeChangesNothing) {
  // Chosen to be awkward at buffer edges: doubled and mixed line ends, a subject longer than each
  // of the small buffers and than the kept part of a line, and a last line without a line end.
  const std::string text =
      "From a@x.org Mon\r\nFrom: Ann <ann@x.org>\r\nDate: d1\r\n\r\nline\r\rline\n\r\n"
      "From b@y.org Tue\r\nSubject: " +
      std::string(300, 'q') +
      "\r\n\r\n"
      "From c@z.org Wed\r\nErrors-To: e@z.org\r\n\r\nlast";
  // The reading through a buffer larger than the whole text is the measure for the small ones.
  const auto expected = Read(text, 4096);
  ASSERT_EQ(expected.size(), 3u);
  for (const std::size_t size : {1u, 2u, 3u, 7u, 64u}) {
    EXPECT_EQ(Read(text, size), expected) << "buffer of " << size;
  }
}

TEST_F(HeaderReaderTest, AddsToTheMessageCount) {
  fake_.AddFile("SPOOL/BOB", "From a@x.org\r\n\r\nFrom b@x.org\r\n\r\n");
  TextInput spool;
  spool.Open("SPOOL/BOB", 4096);
  BatchList batches;
  // Starts above zero to show that the reader adds and does not reset: two answered messages turn
  // 7 into 9 and leave the 3 as it is.
  MessageCounts counts{7, 3};
  ReadSpoolMessages(spool.lines, batches, counts);
  EXPECT_EQ(counts.read, 9u);
  EXPECT_EQ(counts.unanswered, 3u);
  spool.Close();
}

// Lists have no fixed limit: a header of 20,000 lines is copied whole, and a
// file of 16,500 return addresses gives a batch for each.
TEST_F(HeaderReaderTest, LongHeadersAndManyAddressesAreKeptWhole) {
  std::string long_header = "From a@x.org\r\n";
  for (int i = 0; i < 20000; ++i) long_header += "X: " + std::to_string(i) + "\r\n";
  long_header += "\r\nbody\r\n";
  const auto one = Read(long_header);
  ASSERT_EQ(one.size(), 1u);
  // Index 0 is the envelope line and field i stands at i + 1, so "X: 19999" is at 20000 and the
  // empty line at 20001.
  ASSERT_EQ(one[0].header.size(), 20002u);  // envelope, fields, empty line
  EXPECT_EQ(one[0].header[20000], "X: 19999");
  EXPECT_EQ(one[0].header[20001], "");

  // Addresses A00000 to A16499, in descending order in the file; upper case,
  // as the envelope lines past the first are kept.
  constexpr int kAddresses = 16500;
  auto address = [](int i) {
    std::string digits = std::to_string(i);
    return "A" + std::string(5 - digits.size(), '0') + digits + "@X.ORG";
  };
  std::string many;
  // Runs from 16499 down to 0, so each new address belongs before all those already in the list.
  for (int i = kAddresses; i-- > 0;) many += "From " + address(i) + "\r\n\r\nbody\r\n";
  // Each message has 27 bytes, 445,500 in all, so even this buffer is refilled several times.
  const auto batches = Read(many, 64 * 1024);
  EXPECT_EQ(messages_, static_cast<std::uint32_t>(kAddresses));
  ASSERT_EQ(batches.size(), static_cast<std::size_t>(kAddresses));
  for (int i = 0; i < kAddresses; ++i) {
    // Stops at the first wrong address, as one missing batch would shift all those behind it.
    ASSERT_EQ(batches[static_cast<std::size_t>(i)].address, address(i));
  }
}

}  // namespace
}  // namespace mailsift
