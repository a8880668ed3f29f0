// Code page 437, the character set in which the console shows bytes.
#ifndef MAILSIFT_SUPPORT_CP437_H_
#define MAILSIFT_SUPPORT_CP437_H_

#include <string_view>

namespace mailsift {

// The UTF-8 encoding of the glyph that code page 437 shows for `byte`.
std::string_view Cp437Glyph(unsigned char byte);

// How the console shows `byte` of a text: as the UTF-8 form of its glyph when
// the console takes UTF-8; otherwise printable ASCII as itself, 0xC4 (a
// horizontal line) as "-", 0xFE (a small square) as "*" and every other byte
// as "?". Either way no byte is left to act on the screen.
std::string_view ConsoleGlyph(unsigned char byte, bool utf8);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_CP437_H_
