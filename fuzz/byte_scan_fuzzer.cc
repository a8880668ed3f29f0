// The byte searches of the text-file and header readers, on every scan
// path, against the rules written out plainly: the first line-end byte (CR
// or LF); the first line-end byte followed by a given byte (its small form
// too when it is a capital letter; one at the very end counts); the first
// colon right behind a given byte (folded alike); the line-end bits of 64
// bytes. Each search is repeated from
// just past what it found, as the reader goes on through a buffer.
// Input: one byte that is the line's first byte, then the bytes searched.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "support/byte_scan.h"

namespace {

bool LineEnd(char c) { return c == '\r' || c == '\n'; }

std::size_t ModelLineEnd(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (LineEnd(data[i])) return i;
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
    if (LineEnd(data[i]) && Begins(data, size, i + 1, first)) return i;
  }
  return size;
}

std::size_t ModelColonAfter(const char* data, std::size_t size, char letter) {
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == ':' && Begins(data, size, i - 1, letter)) return i;
  }
  return size;
}

std::uint64_t ModelLineEndMask(const char* data) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (LineEnd(data[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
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
  for (const mailsift::ScanPath path : mailsift::kScanPaths) {
    mailsift::ScopedScanPath scoped(path);
    std::size_t from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindLineEnd(bytes + from, length - from);
      Require(found == ModelLineEnd(bytes + from, length - from),
              "FindLineEnd finds the first CR or LF");
      from += found + 1;
    }
    from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindLikelyLineStart(bytes + from, length - from, first);
      Require(found == ModelLikelyLineStart(bytes + from, length - from, first),
              "FindLikelyLineStart finds the first line end a line may begin after");
      from += found + 1;
    }
    from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindColonAfter(bytes + from, length - from, first);
      Require(found == ModelColonAfter(bytes + from, length - from, first),
              "FindColonAfter finds the first colon behind the letter");
      from += found + 1;
    }
    for (std::size_t at = 0; at + 64 <= length; at += 61) {
      Require(mailsift::LineEndMask(bytes + at) == ModelLineEndMask(bytes + at),
              "LineEndMask has a bit for each CR and LF");
    }
  }
  return 0;
}
