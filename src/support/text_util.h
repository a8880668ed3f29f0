// Small text operations shared by the whole program.
#ifndef MAILSIFT_SUPPORT_TEXT_UTIL_H_
#define MAILSIFT_SUPPORT_TEXT_UTIL_H_

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace mailsift {

// Upper-cases the letters a to z in place; every other byte stays.
void UpStr(Text& text);

// A copy of `text` upper-cased as UpStr does.
Text UpperCased(std::string_view text);

// Cuts the first word off the front of `text` and returns it. Blanks and
// TABs before and after the word go with it. A word runs over the codes 33
// to 122 except "," and "=", plus any run of "," and "=" right behind it; its
// first character belongs to it whatever it is.
Text NextWord(Text& text);

// The text left once the first word is cut off.
Text WithoutFirstWord(const Text& text);

// The number in decimal, with a "-" in front when negative.
Text IntToStr(std::int32_t number);

// The number in decimal, filled in front with `fill` to `width` (at most 16);
// a longer number comes out whole.
Text ZeroPad(std::int32_t number, std::uint8_t width, char fill = '0');

// Whether the file can be opened for reading; the empty name (standard input)
// always can. Never stops the run.
bool FileExists(const Text& name);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_UTIL_H_
