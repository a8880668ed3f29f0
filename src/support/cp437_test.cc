#include "support/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace mailsift {
namespace {

// The code point of one whole UTF-8 sequence, or -1 when `text` is not
// exactly one.
long DecodeOne(std::string_view text) {
  if (text.empty()) return -1;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = 1;
  long point = byte(0);
  if (byte(0) >= 0xF0) {
    length = 4;
    point = byte(0) & 0x07;
  } else if (byte(0) >= 0xE0) {
    length = 3;
    point = byte(0) & 0x0F;
  } else if (byte(0) >= 0xC0) {
    length = 2;
    point = byte(0) & 0x1F;
  } else if (byte(0) >= 0x80) {
    return -1;
  }
  if (text.size() != length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  return point;
}

// No byte may come out as something that acts on a screen: every glyph is
// one character that is neither a C0 or C1 control nor DEL.
TEST(Cp437Test, EveryByteShowsAsOneHarmlessCharacter) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<unsigned char>(b);
    const long point = DecodeOne(ConsoleGlyph(byte, true));
    EXPECT_GE(point, 0x20);
    EXPECT_FALSE(point >= 0x7F && point < 0xA0);
    const std::string_view ascii = ConsoleGlyph(byte, false);
    ASSERT_EQ(ascii.size(), 1u);
    EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(ConsoleGlyph(byte, true), std::string(1, static_cast<char>(b)));
      EXPECT_EQ(ascii, std::string(1, static_cast<char>(b)));
    }
  }
}

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    long utf8;
    const char* ascii;
  };
  const Case cases[] = {
      {0x00, 0x20, "?"},   {0x07, 0x2022, "?"}, {0x0A, 0x25D9, "?"}, {0x0D, 0x266A, "?"},
      {0x1B, 0x2190, "?"}, {0x7F, 0x2302, "?"}, {0x80, 0xC7, "?"},   {0xC4, 0x2500, "-"},
      {0xFE, 0x25A0, "*"}, {0xFF, 0xA0, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(DecodeOne(ConsoleGlyph(c.byte, true)), c.utf8);
    EXPECT_EQ(ConsoleGlyph(c.byte, false), c.ascii);
  }
}

}  // namespace
}  // namespace mailsift
