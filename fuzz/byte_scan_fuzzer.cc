// The byte searches of the text-file and header readers, on every scan
// path, against the rules written out plainly: the first line-end byte (CR
// or LF) followed by a given byte (its small form too when it is a capital
// letter; one at the very end counts); the first colon right behind a given
// byte (folded alike); and the bits of 64-byte blocks: CR and LF, and the
// colons right behind that byte. Each search is
// repeated from just past what it found, as the readers go on through a
// buffer.
// Input: one byte that is the byte searched for, then the bytes searched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "support/byte_scan.h"

namespace {

bool IsStop(char c) { return c == '\r' || c == '\n'; }

bool Matches(char c, char wanted) {
  return c == wanted ||
         (wanted >= 'A' && wanted <= 'Z' && c == static_cast<char>(wanted - 'A' + 'a'));
}

bool Begins(const char* data, std::size_t size, std::size_t at, char first) {
  return at >= size || Matches(data[at], first);
}

std::size_t ModelLikelyLineStart(const char* data, std::size_t size, char first) {
  for (std::size_t i = 0; i < size; ++i) {
    if ((data[i] == '\r' || data[i] == '\n') && Begins(data, size, i + 1, first)) return i;
  }
  return size;
}

std::size_t ModelPair(const char* data, std::size_t size, char first) {
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == ':' && Matches(data[i - 1], first)) return i;
  }
  return size;
}

// The bits of the block at `data`, whose byte 0 pairs with data[-1].
mailsift::BlockBits ModelBlock(const char* data, char first) {
  mailsift::BlockBits bits{0, 0};
  for (int i = 0; i < 64; ++i) {
    if (IsStop(data[i])) bits.stops |= std::uint64_t{1} << i;
    if (data[i] == ':' && Matches(data[i - 1], first)) bits.pairs |= std::uint64_t{1} << i;
  }
  return bits;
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
      const std::size_t found = mailsift::FindLikelyLineStart(bytes + from, length - from, first);
      Require(found == ModelLikelyLineStart(bytes + from, length - from, first),
              "FindLikelyLineStart finds the first line end a line may begin after");
      from += found + 1;
    }
    from = 0;
    for (int i = 0; i < kRestarts && from <= length; ++i) {
      const std::size_t found = mailsift::FindPair(bytes + from, length - from, first, ':');
      Require(found == ModelPair(bytes + from, length - from, first),
              "FindPair finds the first colon behind the byte");
      from += found + 1;
    }
    // Blocks from byte 1 on, so that each block's first byte has one before.
    const std::size_t blocks = length == 0 ? 0 : (length - 1) / 64;
    std::vector<mailsift::BlockBits> bits(blocks);
    if (blocks > 0) mailsift::ScanBlocks(bytes + 1, blocks, first, ':', bits.data());
    for (std::size_t block = 0; block < blocks; ++block) {
      const mailsift::BlockBits expected = ModelBlock(bytes + 1 + 64 * block, first);
      Require(bits[block].stops == expected.stops, "a block's stops are its CR and LF");
      Require(bits[block].pairs == expected.pairs,
              "a block's pairs are its colons behind the byte");
    }
  }
  return 0;
}
