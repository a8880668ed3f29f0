// ExtractAddress on any header line of up to 255 bytes: the result is a
// piece of the line (so at most 255 bytes), the text between the first "<"
// and the first ">" when that stands behind it, else the line less its
// first word.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "screen/header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  const std::string line = mailsift::fuzz::Bytes(data, size, 255);
  const std::string address = mailsift::ExtractAddress(line);
  Require(address.size() <= 255, "an address holds at most 255 bytes");
  Require(line.find(address) != std::string::npos, "the address is a piece of the line");
  Require(address == mailsift::model::AddressOf(line), "the address is the one the rules give");
  return 0;
}
