// ReplacePlaceholder with any line and value: the result holds at most 255
// bytes; without the placeholder (in any case of its letter) the line stays
// as it is; with it, the first one is replaced by the value and the result
// cut at 255.
// Input: a byte choosing "%A" or "%D", then the value and the line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "notice/notice_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  FuzzedDataProvider input(data, size);
  const std::string placeholder = input.ConsumeBool() ? "%A" : "%D";
  const std::string value = input.ConsumeRandomLengthString(255);
  std::string line = input.ConsumeRemainingBytesAsString();
  if (line.size() > 255) line.resize(255);

  std::string result = line;
  mailsift::ReplacePlaceholder(result, placeholder, value);
  Require(result.size() <= 255, "the result holds at most 255 bytes");
  const std::size_t at = mailsift::model::Upper(line).find(placeholder);
  if (at == std::string::npos) {
    Require(result == line, "a line without the placeholder stays");
  } else {
    std::string expected = line.substr(0, at) + value + line.substr(at + placeholder.size());
    if (expected.size() > 255) expected.resize(255);
    Require(result == expected, "the first placeholder is replaced by the value");
  }
  return 0;
}
