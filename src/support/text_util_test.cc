#include "support/text_util.h"

#include <gtest/gtest.h>

#include <string>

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
