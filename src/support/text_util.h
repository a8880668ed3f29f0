// Small text operations shared by the whole program.
#ifndef MAILSIFT_SUPPORT_TEXT_UTIL_H_
#define MAILSIFT_SUPPORT_TEXT_UTIL_H_

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace mailsift {

// The letter a to z upper-cased; every other byte as it is. The program's
// one upper-casing: no locale takes part.
constexpr char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `text` begins with `upper_prefix` (written in upper case) once a
// to z are upper-cased. Compares in place, without a copy.
inline bool BeginsWithUpper(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (UpperLetter(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

// Upper-cases the letters a to z in place; every other byte stays.
void UpStr(Text& text);

// A copy of `text` upper-cased as UpStr does.
Text UpperCased(std::string_view text);

// `text` with every control byte (codes 0 to 31 and 127) made a blank, so
// that a name from a message cannot break a line or move the cursor.
Text BlankControls(std::string_view text);

// Cuts the first word off the front of `text` and returns it. Blanks and
// TABs before and after the word go with it. A word runs over the codes 33
// to 122 except "," and "=", plus any run of "," and "=" right behind it; its
// first character belongs to it whatever it is.
Text NextWord(Text& text);

// The first word of `text` as NextWord cuts it off, and what is left behind
// it, both seen in `text`.
struct WordSplit {
  std::string_view word;
  std::string_view rest;
};
WordSplit SplitFirstWord(std::string_view text);

// The text left once the first word is cut off.
Text WithoutFirstWord(const Text& text);

// The number in decimal, with a "-" in front when negative.
Text IntToStr(std::int32_t number);

// The number in decimal, filled in front with `fill` to `width` (at most 16);
// a longer number comes out whole.
Text ZeroPad(std::int32_t number, std::uint8_t width, char fill = '0');

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_UTIL_H_
