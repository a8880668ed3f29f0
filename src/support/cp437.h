// Code page 437, the character set in which the console shows bytes.
#ifndef MAILSIFT_SUPPORT_CP437_H_
#define MAILSIFT_SUPPORT_CP437_H_

#include <string_view>

namespace mailsift {

// The UTF-8 encoding of the glyph that code page 437 shows for `byte`.
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_CP437_H_
