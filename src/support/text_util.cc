/*
 * Changes, cuts and pads text byte by byte, with no locale. The word cut rests on a table built at
 * compile time: SplitFirstWord walks the text once against it and returns views into its input,
 * and NextWord builds on that, giving back an owned word and shortening the caller's text.
 */
#include "support/text_util.h"

#include <algorithm>
#include <array>

namespace mailsift {
namespace {

// What each byte is to the word cut: one look-up a byte instead of a chain
// of comparisons.
enum CharacterClass : unsigned char {
  // Must stay 0: the table starts zeroed, so bytes it never sets, such as controls and codes from
  // 123 up, land here and end a word.
  kOtherCharacter = 0,
  kSeparator = 1,      // a blank or a TAB
  kWordCharacter = 2,  // the codes 33 to 122 but "," and "="
  kWordTail = 4,       // "," and "="
};

constexpr std::array<unsigned char, 256> kCharacterClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (unsigned code = 33; code <= 122; ++code) classes[code] = kWordCharacter;
  classes[','] = kWordTail;
  classes['='] = kWordTail;
  classes[' '] = kSeparator;
  classes['\t'] = kSeparator;
  return classes;
}();

bool Is(char c, CharacterClass wanted) {
  return kCharacterClasses[static_cast<unsigned char>(c)] == wanted;
}

}  // namespace

void UpStr(Text& text) {
  for (char& c : text) c = UpperLetter(c);
}

Text UpperCased(std::string_view text) {
  Text copy(text);
  UpStr(copy);
  return copy;
}

void CutTrailingBlanks(Text& text) {
  const std::size_t last = text.find_last_not_of(" \t");
  text.resize(last == Text::npos ? 0 : last + 1);
}

Text BlankControls(std::string_view text) {
  Text blanked(text);
  for (char& c : blanked) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = ' ';
  }
  return blanked;
}

WordSplit SplitFirstWord(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && Is(text[i], kSeparator)) ++i;
  const std::size_t start = i;
  // Without this step "{cd ef" would give an empty word and keep its full length, so repeated cuts
  // would never get past the "{".
  if (i < n) ++i;  // the first character belongs to the word, whatever it is
  while (i < n && Is(text[i], kWordCharacter)) ++i;
  while (i < n && Is(text[i], kWordTail)) ++i;
  const std::string_view word = text.substr(start, i - start);
  while (i < n && Is(text[i], kSeparator)) ++i;
  return WordSplit{word, text.substr(i)};
}

Text NextWord(Text& text) {
  const WordSplit split = SplitFirstWord(text);
  // Copied before the erase, which shifts the bytes that split.word looks at.
  Text word(split.word);
  text.erase(0, text.size() - split.rest.size());
  return word;
}

Text IntToStr(std::int32_t number) { return std::to_string(number); }

Text ZeroPad(std::int32_t number, std::uint8_t width, char fill) {
  Text digits = IntToStr(number);
  const std::size_t wanted = std::min<std::size_t>(width, 16);
  // The fill goes before a minus sign too: -5 at width 4 gives "00-5".
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), fill);
  return digits;
}

}  // namespace mailsift
