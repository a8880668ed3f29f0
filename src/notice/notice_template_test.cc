/*
 * Checks how ReplacePlaceholder fills one placeholder in one line. The first test runs a table of
 * lines through it, covering letter case, near misses, empty values and the length limit. The
 * second chains two calls in the order NoticeText uses, recipient before date, because the result
 * of the first is the input of the second.
 */
#include "notice/notice_template.h"

#include <gtest/gtest.h>

#include <string>

namespace mailsift {
namespace {

TEST(ReplacePlaceholderTest, ReplacesTheFirstOccurrenceOnly) {
  struct Case {
    std::string line;
    const char* placeholder;
    std::string value;
    std::string result;
  };
  // With 248 other characters this value makes 268, so 13 must go to get back to 255. They come
  // off the end of the line: the value keeps 7 of its 20 characters when it stands last, and 235
  // of the x's stay when it stands first.
  const std::string twenty = "JSMITH@lakeside.test";  // 20 characters
  const Case cases[] = {
      {"%D to %A was undeliverable.", "%A", "BOB@bbs.example.com",
       "%D to BOB@bbs.example.com was undeliverable."},
      {"sent to %a today", "%A", "X@y", "sent to X@y today"},
      {"sent on %d", "%D", "Mon, 2 Jan 1995", "sent on Mon, 2 Jan 1995"},
      {"%A and %A", "%A", "u@d", "u@d and %A"},
      {"%a and %A", "%A", "u@d", "u@d and %A"},
      {"no placeholder here", "%A", "u@d", "no placeholder here"},
      {"100% sure, %  A", "%A", "u@d", "100% sure, %  A"},
      {"", "%A", "u@d", ""},
      {"%A", "%A", "", ""},
      {"at %A", "%A", "", "at "},
      {"%AA", "%A", "b", "bA"},
      {std::string(248, 'x') + "%A", "%A", twenty, std::string(248, 'x') + twenty.substr(0, 7)},
      {"%A" + std::string(248, 'x'), "%A", twenty, twenty + std::string(235, 'x')},
      {std::string(255, 'y'), "%A", twenty, std::string(255, 'y')},
  };
  for (const Case& c : cases) {
    // ReplacePlaceholder edits its argument, so a copy keeps the case's own line for the failure
    // message.
    Text line = c.line;
    ReplacePlaceholder(line, c.placeholder, c.value);
    EXPECT_EQ(line, c.result) << "line: " << c.line << ", placeholder: " << c.placeholder;
    EXPECT_LE(line.size(), kMaxTextLength) << "line: " << c.line;
  }
}

// The writer fills "%A" first, then looks for "%D" in what that gave, so a
// "%d" brought in by the recipient text is the one that is filled.
TEST(ReplacePlaceholderTest, DateIsSoughtInTheLineWithTheRecipientFilledIn) {
  Text line = "%A sent on %D";
  ReplacePlaceholder(line, kRecipientPlaceholder, "A%dB@x.example");
  ReplacePlaceholder(line, kDatePlaceholder, "1 Jan");
  EXPECT_EQ(line, "A1 JanB@x.example sent on %D");

  // This recipient brings in no "%D", so the line's own is filled, and an empty date simply
  // removes it.
  Text plain = "%D: %A";
  ReplacePlaceholder(plain, kRecipientPlaceholder, "BOB@bbs");
  ReplacePlaceholder(plain, kDatePlaceholder, "");
  EXPECT_EQ(plain, ": BOB@bbs");
}

}  // namespace
}  // namespace mailsift
