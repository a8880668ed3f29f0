// The program's text: up to 255 bytes, compared and stored byte for byte.
#ifndef MAILSIFT_SUPPORT_TEXT_H_
#define MAILSIFT_SUPPORT_TEXT_H_

#include <cstddef>
#include <string>

namespace mailsift {

using Text = std::string;

// The longest text the program keeps; longer lines and joins are cut to it.
inline constexpr std::size_t kMaxTextLength = 255;

// Cuts `text` to its first kMaxTextLength bytes.
inline void CutText(Text& text) {
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
}

// Joins the pieces into one text, cut at kMaxTextLength.
template <typename... Pieces>
Text JoinText(const Pieces&... pieces) {
  Text joined;
  (joined.append(pieces), ...);
  CutText(joined);
  return joined;
}

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_H_
