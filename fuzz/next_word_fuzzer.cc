// NextWord on any text of up to 255 bytes: the blanks and TABs before the
// word, the word, the blanks and TABs behind it and the rest put together
// are the text; the rest does not begin with a separator; the word is empty
// only for a text of separators; and the word is the one the rules cut.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "support/text_util.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  const std::string text = mailsift::fuzz::Bytes(data, size, 255);
  std::string rest = text;
  const std::string word = mailsift::NextWord(rest);

  Require(
      text.size() >= rest.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0,
      "the rest is the end of the text");
  const std::string front = text.substr(0, text.size() - rest.size());
  std::size_t i = 0;
  while (i < front.size() && IsSeparator(front[i])) ++i;
  Require(front.compare(i, word.size(), word) == 0, "the word follows the leading separators");
  for (std::size_t j = i + word.size(); j < front.size(); ++j) {
    Require(IsSeparator(front[j]), "only separators stand between the word and the rest");
  }
  Require(rest.empty() || !IsSeparator(rest[0]), "the rest does not begin with a separator");
  Require(word.empty() == (text.find_first_not_of(" \t") == std::string::npos),
          "the word is empty only for a text of separators");
  Require(word.empty() || !IsSeparator(word[0]), "a word does not begin with a separator");

  const mailsift::model::Words model = mailsift::model::CutFirstWord(text);
  Require(word == model.word && rest == model.rest, "the word is the one the rules cut");
  return 0;
}
