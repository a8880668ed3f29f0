// The byte searches of the text-file reader, on both scan paths, against the
// rules written out plainly: the first CR, and the first CR after which a
// line may begin with a given byte (its small form too when it is a capital
// letter; a CR too near the end to tell counts). Each search is repeated from
// just past what it found, as the reader goes on through a buffer.
// Input: one byte that is the line's first byte, then the bytes searched.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "support/byte_scan.h"

namespace {

std::size_t ModelCarriageReturn(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\r') return i;
  }
  return size;
}

bool Begins(const char* data, std::size_t size, std::size_t at, char first) {
  if (at >= size) return true;
  if (data[at] == first) return true;
  return first >= 'A' && first <= 'Z' && data[at] == static_cast<char>(first - 'A' + 'a');
}

std::size_t ModelLikelyLineStart(const char* data, std::size_t size, char first) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\r') continue;
    if (Begins(data, size, i + 1, first)) return i;
    if (i + 1 < size && data[i + 1] == '\n' && Begins(data, size, i + 2, first)) return i;
  }
  return size;
}

constexpr int kRestarts = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  if (size == 0) return 0;
  const char first = static_cast<char>(data[0]);
  // The bytes stay where the fuzzer put them, in a block of their own size,
  // so that a read past their end is a finding.
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  for (const mailsift::ScanPath path : {mailsift::ScanPath::kVector, mailsift::ScanPath::kPlain}) {
    mailsift::ScopedScanPath scoped(path);
    std::size_t from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindCarriageReturn(bytes + from, length - from);
      Require(found == ModelCarriageReturn(bytes + from, length - from),
              "FindCarriageReturn finds the first CR");
      from += found + 1;
    }
    from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindLikelyLineStart(bytes + from, length - from, first);
      Require(found == ModelLikelyLineStart(bytes + from, length - from, first),
              "FindLikelyLineStart finds the first CR a line may begin after");
      from += found + 1;
    }
  }
  return 0;
}
