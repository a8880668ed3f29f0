#include "support/text_util.h"

#include <algorithm>

namespace mailsift {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

bool IsWordCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 33 && code <= 122 && c != ',' && c != '=';
}

bool IsWordTail(char c) { return c == ',' || c == '='; }

}  // namespace

void UpStr(Text& text) {
  for (char& c : text) c = UpperLetter(c);
}

Text UpperCased(std::string_view text) {
  Text copy(text);
  UpStr(copy);
  return copy;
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
  while (i < n && IsSeparator(text[i])) ++i;
  const std::size_t start = i;
  if (i < n) ++i;  // the first character belongs to the word, whatever it is
  while (i < n && IsWordCharacter(text[i])) ++i;
  while (i < n && IsWordTail(text[i])) ++i;
  const std::string_view word = text.substr(start, i - start);
  while (i < n && IsSeparator(text[i])) ++i;
  return WordSplit{word, text.substr(i)};
}

Text NextWord(Text& text) {
  const WordSplit split = SplitFirstWord(text);
  Text word(split.word);
  text.erase(0, text.size() - split.rest.size());
  return word;
}

Text WithoutFirstWord(const Text& text) {
  Text rest = text;
  NextWord(rest);
  return rest;
}

Text IntToStr(std::int32_t number) { return std::to_string(number); }

Text ZeroPad(std::int32_t number, std::uint8_t width, char fill) {
  Text digits = IntToStr(number);
  const std::size_t wanted = std::min<std::size_t>(width, 16);
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), fill);
  return digits;
}

}  // namespace mailsift
