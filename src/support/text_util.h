// Small text operations shared by the whole program.
#ifndef MAILSIFT_SUPPORT_TEXT_UTIL_H_
#define MAILSIFT_SUPPORT_TEXT_UTIL_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/text.h"

namespace mailsift {

// The program's one letter case: a to z upper-cased, every other byte as it
// is; no locale takes part. The forms below are that one rule for a byte, a
// byte compared with a wanted one, and eight bytes at once.

// The letter a to z upper-cased; every other byte as it is.
constexpr char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The bit that a letter A to Z and its small form differ in: a byte matches
// such a wanted letter when the two are equal once the bit is set in both.
// 0 for any other wanted byte, which matches only itself.
constexpr char CaseBitOf(char wanted) { return wanted >= 'A' && wanted <= 'Z' ? '\x20' : '\0'; }

// The eight bytes of `word` upper-cased as UpperLetter does, at once: a byte
// below 0x80 whose low seven bits lie from 'a' to 'z' loses its 0x20 bit.
constexpr std::uint64_t UpperWord(std::uint64_t word) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101u;
  const std::uint64_t low_bits = word & (0x7F * kEachByte);
  const std::uint64_t from_a = low_bits + (0x80 - 'a') * kEachByte;
  const std::uint64_t past_z = low_bits + (0x80 - 'z' - 1) * kEachByte;
  const std::uint64_t lower = from_a & ~past_z & ~word & (0x80 * kEachByte);
  return word ^ (lower >> 2);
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

// An upper-case prefix that texts are tested for as BeginsWithUpper tests
// them, but with two loads of four or eight bytes in place of a loop when
// the prefix has 4 to 16 bytes: a byte matches a letter when the two are
// equal once bit 0x20 is set in both, and any other byte when they are
// equal. Made at compile time.
class UpperPrefix {
 public:
  constexpr explicit UpperPrefix(std::string_view upper) : text_(upper) {
    for (std::size_t i = 0; i < upper.size() && i < kMostBytes; ++i) {
      fold_[i] = CaseBitOf(upper[i]);
      wanted_[i] = static_cast<char>(upper[i] | fold_[i]);
    }
  }

  constexpr std::string_view text() const { return text_; }
  constexpr std::size_t size() const { return text_.size(); }

  // Whether `text` begins with the prefix once a to z are upper-cased.
  bool BegunBy(std::string_view text) const {
    const std::size_t n = text_.size();
    if (text.size() < n) return false;
    if (n < 4 || n > kMostBytes) return BeginsWithUpper(text, text_);
    if (n < 8)
      return Matches<std::uint32_t>(text.data(), 0) && Matches<std::uint32_t>(text.data(), n - 4);
    return Matches<std::uint64_t>(text.data(), 0) && Matches<std::uint64_t>(text.data(), n - 8);
  }

 private:
  static constexpr std::size_t kMostBytes = 16;

  // Whether the bytes of `text` from `at` match the prefix's there, a word
  // of them at once.
  template <typename Word>
  bool Matches(const char* text, std::size_t at) const {
    Word bytes;
    Word fold;
    Word wanted;
    std::memcpy(&bytes, text + at, sizeof bytes);
    std::memcpy(&fold, fold_ + at, sizeof fold);
    std::memcpy(&wanted, wanted_ + at, sizeof wanted);
    return (bytes | fold) == wanted;
  }

  std::string_view text_;
  char fold_[kMostBytes] = {};    // 0x20 at a letter, else 0
  char wanted_[kMostBytes] = {};  // the prefix's bytes with fold_ set
};

// Upper-cases the letters a to z in place; every other byte stays.
void UpStr(Text& text);

// A copy of `text` upper-cased as UpStr does.
Text UpperCased(std::string_view text);

// Takes the blanks and TABs off the end of `text`.
void CutTrailingBlanks(Text& text);

// The UTF-8 byte-order mark, which Windows editors write at the start of a
// text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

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

// The number in decimal, with a "-" in front when negative.
Text IntToStr(std::int32_t number);

// The number in decimal, filled in front with `fill` to `width` (at most 16);
// a longer number comes out whole.
Text ZeroPad(std::int32_t number, std::uint8_t width, char fill = '0');

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_UTIL_H_
