#include "support/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace mailsift {
namespace {

TEST(NextWordTest, CutsWordsByTheirCharacterSets) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"  Reply-To: someone", "Reply-To:", "someone"},
      {"a,b", "a,", "b"},
      {"a, b", "a,", "b"},
      {"abuse=root", "abuse=", "root"},
      {",x y", ",x", "y"},
      {"==x", "==", "x"},
      {"ab{cd ef", "ab", "{cd ef"},
      {"{cd ef", "{cd", "ef"},
      {"\tx\ty", "x", "y"},
      {"", "", ""},
      {" \t ", "", ""},
      {"q", "q", ""},
      // The ends of the word characters: "!" (33) and "z" (122) are in,
      // blank, "{" (123), controls and bytes from 0x80 on are out.
      {"!z{", "!z", "{"},
      {"a\x7f b", "a", "\x7f b"},
      {"a\x80", "a", "\x80"},
      {"a\x01b", "a", "\x01b"},
      {"\xe9t\xe9 x", "\xe9t", "\xe9 x"},
      {"a,=,b c", "a,=,", "b c"},
      {"a\r b", "a", "\r b"},
  };
  for (const Case& c : cases) {
    Text text = c.text;
    EXPECT_EQ(NextWord(text), c.word) << "text: " << c.text;
    EXPECT_EQ(text, c.rest) << "text: " << c.text;
  }
}

TEST(UpperPrefixTest, MatchesAsBeginsWithUpperForEverySize) {
  struct Case {
    std::string_view prefix;
    std::string_view text;
    bool begun;
  };
  const Case cases[] = {
      // Under four bytes: the loop.
      {"", "", true},
      {"A", "a", true},
      {"AB:", "ab", false},
      // Four to seven bytes: two loads of four.
      {"FROM", "from x", true},
      {"FROM ", "From x", true},
      {"FROM ", "FROM", false},
      {"FROM ", "FROMx", false},
      {"DATE:", "dAtE:", true},
      {"FROM: ", "from:x", false},
      // Eight to sixteen bytes: two loads of eight.
      {"SENDER: ", "sender: a", true},
      {"REPLY-TO:", "Reply-To:", true},
      {"REPLY-TO:", "Reply-To", false},
      {"REPLY-TO:", "Reply_To:", false},
      {"ERRORS-TO:", "errors-to: x", true},
      {"RETURN-PATH:", "Return-Path: <>", true},
      {"RETURN-PATH:", "Return-Pat: <>", false},
      {"AUTO-SUBMITTED:", "auto-submitted: no", true},
      {"AUTO-SUBMITTED:", "auto-submitted; no", false},
      {"MAILER-DAEMON", "mailer-daemon", true},
      {"SIXTEEN-BYTES-X:", "sixteen-bytes-x:", true},
      {"SIXTEEN-BYTES-X:", "sixteen-bytes-y:", false},
      // Past sixteen bytes: the loop again.
      {"SEVENTEEN-BYTES-X", "seventeen-bytes-x!", true},
      {"SEVENTEEN-BYTES-X", "seventeen-bytes-y!", false},
      // Only a to z fold: bytes that differ from the prefix's in bit 0x20
      // alone do not match when the prefix's byte is no letter.
      {"A-B:", "a\rb:", false},  // CR is "-" less 0x20
      {"A-B:", "a-b\x1a", false},
      {"AB@CD", "ab`cd", false},
      {"FROM ", "from\0", false},
      {"FROM ", "fr\xcfm ", false},  // 0xCF | 0x20 is 0xEF, not "o"
      {"ERRORS-TO:", "errors\rto:", false},
  };
  for (const Case& c : cases) {
    const UpperPrefix prefix(c.prefix);
    EXPECT_EQ(prefix.BegunBy(c.text), c.begun) << c.prefix << " / " << c.text;
    EXPECT_EQ(BeginsWithUpper(c.text, c.prefix), c.begun) << c.prefix << " / " << c.text;
    EXPECT_EQ(prefix.text(), c.prefix);
  }
}

TEST(ZeroPadTest, FillsInFrontAndNeverCuts) {
  EXPECT_EQ(ZeroPad(7, 4), "0007");
  EXPECT_EQ(ZeroPad(12345, 4), "12345");
  EXPECT_EQ(ZeroPad(-5, 4), "00-5");
  EXPECT_EQ(ZeroPad(5, 20), "0000000000000005");
  EXPECT_EQ(ZeroPad(0, 0), "0");
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

TEST(UpStrTest, ChangesOnlyAToZ) {
  Text text = "mIxEd 09 \x84z";
  UpStr(text);
  EXPECT_EQ(text, "MIXED 09 \x84Z");
}

TEST(CutTrailingBlanksTest, TakesOnlyBlanksAndTabsOffTheEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"OUT/ \t \t", "OUT/"}, {" \tOUT /", " \tOUT /"}, {" \t ", ""}, {"", ""},
      {"BOB\r", "BOB\r"},     {"BOB\xFF", "BOB\xFF"},
  };
  for (const auto& [text, cut] : cases) {
    Text line = text;
    CutTrailingBlanks(line);
    EXPECT_EQ(line, cut) << text;
  }
}

TEST(BlankControlsTest, MakesEveryControlByteABlank) {
  EXPECT_EQ(BlankControls("a\nb@x.org"), "a b@x.org");
  EXPECT_EQ(BlankControls("\r\n\t\x1b\x7f"), "     ");
  EXPECT_EQ(BlankControls(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(BlankControls("\x01\x1f"), "  ");
  // Blanks, printable text and bytes from 128 up stay as they are.
  EXPECT_EQ(BlankControls(" Joe <joe@x.org> \x80\xFE\xFF~"), " Joe <joe@x.org> \x80\xFE\xFF~");
  EXPECT_EQ(BlankControls(""), "");
}

}  // namespace
}  // namespace mailsift
