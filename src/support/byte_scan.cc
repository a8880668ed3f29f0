/*
 * Searches byte ranges for line ends and for two-byte pairs, with interchangeable plain, SSE2 and
 * AVX2 versions of three searches. The public functions at the end turn the wanted byte into a
 * Folding and call through the table that Current() holds; ChoiceFor fills that choice on first
 * use and SetScanPath replaces it. Short ranges drop from AVX2 to SSE2 to plain, so a vector
 * search may assume at least one full step. All versions must return identical answers, so a
 * change to one rule has to be made in each.
 */
#include "support/byte_scan.h"

// The vector paths need GCC or Clang on x86 (mingw-w64 included): SSE2 is
// part of every x86-64 build, AVX2 is compiled per function and taken only
// where the processor has it.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define MAILSIFT_X86_SCAN 1
#include <immintrin.h>
#endif

#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The bits that tell a byte equal to a wanted one or its small form, as the
// searches compare: (byte | fold) == folded.
struct Folding {
  // With a fold of 0x20, 'F' (0x46) and 'f' (0x66) both become 0x66 and match, while 0x06 becomes
  // 0x26 and does not. A fold of 0 leaves plain equality.
  explicit Folding(char wanted)
      : fold(CaseBitOf(wanted)), folded(static_cast<char>(wanted | fold)) {}
  bool Matches(char c) const { return static_cast<char>(c | fold) == folded; }
  char fold;
  char folded;
};

bool IsLineEnd(char c) { return c == kCarriageReturn || c == kLineFeed; }

std::size_t PlainFindLikelyLineStart(const char* data, std::size_t size, Folding first) {
  for (std::size_t i = 0; i < size; ++i) {
    // The test for the last byte comes first, so data[size] is never read. An empty range skips
    // the loop and gives 0, which is its size.
    if (IsLineEnd(data[i]) && (i + 1 == size || first.Matches(data[i + 1]))) return i;
  }
  return size;
}

void PlainScanBlocks(const char* data, std::size_t blocks, Folding first, char second,
                     BlockBits* bits) {
  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    BlockBits found{0, 0};
    for (unsigned i = 0; i < 64; ++i) {
      if (IsLineEnd(data[i])) found.stops |= std::uint64_t{1} << i;
      // The cast makes byte 0 look at data[-1]; an unsigned 0 - 1 would wrap to a huge index. In
      // later blocks, data[-1] is byte 63 of the block before.
      if (data[i] == second && first.Matches(data[static_cast<int>(i) - 1])) {
        found.pairs |= std::uint64_t{1} << i;
      }
    }
    bits[block] = found;
  }
}

std::size_t PlainFindPair(const char* data, std::size_t size, Folding first, char second) {
  // Starts at 1 because byte 0 has nothing in front of it within the range, so sizes 0 and 1 find
  // nothing.
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == second && first.Matches(data[i - 1])) return i;
  }
  return size;
}

#if defined(MAILSIFT_X86_SCAN)

// Each vector search takes whole steps from the front and then one step that
// ends at the range's end and overlaps the last whole one, with the bits
// already looked at masked off: no byte outside the range is read, and no
// range of a step's length or more ends byte by byte.

unsigned FirstBit(unsigned bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

// The bits from `from` on.
unsigned From(std::size_t from) { return ~0u << from; }

__m128i Load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

__m128i Equal16(__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); }

__m128i LineEnds16(__m128i block) {
  return _mm_or_si128(Equal16(block, kCarriageReturn), Equal16(block, kLineFeed));
}

unsigned Bits16(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }

__m128i Folded16(__m128i block, Folding folding) {
  return Equal16(_mm_or_si128(block, _mm_set1_epi8(folding.fold)), folding.folded);
}

// A step looks at 16 line-end bytes and the byte behind each, so it reads
// 17; the range's last byte has nothing behind it and is looked at alone.
unsigned LikelyLineStarts16(const char* at, Folding first) {
  const __m128i here = Load16(at);
  return Bits16(_mm_and_si128(LineEnds16(here), Folded16(Load16(at + 1), first)));
}

std::size_t Sse2FindLikelyLineStart(const char* data, std::size_t size, Folding first) {
  // Also keeps size - 17 and size - 1 below from wrapping round on tiny or empty ranges.
  if (size < 17) return PlainFindLikelyLineStart(data, size, first);
  std::size_t i = 0;
  for (; i + 17 <= size; i += 16) {
    const unsigned hits = LikelyLineStarts16(data + i, first);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size - 1) {
    // For size 20 the loop handles bytes 0 to 15 and leaves i at 16. The last step then starts at
    // 3, and From(13) drops the bits of bytes 3 to 15, leaving 16 to 18; byte 19 falls to the
    // return below.
    const std::size_t last = size - 17;
    const unsigned hits = LikelyLineStarts16(data + last, first) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return IsLineEnd(data[size - 1]) ? size - 1 : size;
}

// The pairs of 16 bytes: `second` in them, `first` in the 16 bytes one
// before.
unsigned Pairs16(const char* at, Folding first, char second) {
  // Bit i stands for the position of `second`, not of `first`. The byte at[-1] must be readable.
  return Bits16(_mm_and_si128(Equal16(Load16(at), second), Folded16(Load16(at - 1), first)));
}

void Sse2ScanBlocks(const char* data, std::size_t blocks, Folding first, char second,
                    BlockBits* bits) {
  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    BlockBits found{0, 0};
    for (unsigned part = 0; part < 4; ++part) {
      const char* at = data + 16 * part;
      const __m128i here = Load16(at);
      const unsigned stops = Bits16(LineEnds16(here));
      // Widened before the shift, since parts 2 and 3 move their bits by 32 and 48, beyond an
      // unsigned's width.
      found.stops |= std::uint64_t{stops} << (16 * part);
      found.pairs |= std::uint64_t{Pairs16(at, first, second)} << (16 * part);
    }
    bits[block] = found;
  }
}

std::size_t Sse2FindPair(const char* data, std::size_t size, Folding first, char second) {
  if (size < 17) return PlainFindPair(data, size, first, second);
  std::size_t i = 1;
  for (; i + 16 <= size; i += 16) {
    const unsigned hits = Pairs16(data + i, first, second);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    // With at least 17 bytes `last` is 1 or more, so the load one byte before it stays in the
    // range. For size 20, i is 17 and last is 4: From(13) keeps bytes 17 to 19.
    const std::size_t last = size - 16;
    const unsigned hits = Pairs16(data + last, first, second) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

// Every function using AVX2 intrinsics needs this mark when the build's baseline lacks AVX2. They
// may run only after the processor check in ChoiceFor.
#define MAILSIFT_AVX2 __attribute__((target("avx2")))

MAILSIFT_AVX2 __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

MAILSIFT_AVX2 __m256i Equal32(__m256i block, char c) {
  return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(c));
}

MAILSIFT_AVX2 __m256i LineEnds32(__m256i block) {
  return _mm256_or_si256(Equal32(block, kCarriageReturn), Equal32(block, kLineFeed));
}

MAILSIFT_AVX2 unsigned Bits32(__m256i hits) {
  // The intrinsic returns an int that is negative when byte 31 hits. Being unsigned here, it
  // widens to 64 bits with a zero upper half instead of false hits there.
  return static_cast<unsigned>(_mm256_movemask_epi8(hits));
}

MAILSIFT_AVX2 __m256i Folded32(__m256i block, Folding folding) {
  return Equal32(_mm256_or_si256(block, _mm256_set1_epi8(folding.fold)), folding.folded);
}

MAILSIFT_AVX2 __m256i LikelyLineStartBytes32(const char* at, Folding first) {
  const __m256i here = Load32(at);
  return _mm256_and_si256(LineEnds32(here), Folded32(Load32(at + 1), first));
}

MAILSIFT_AVX2 unsigned LikelyLineStarts32(const char* at, Folding first) {
  return Bits32(LikelyLineStartBytes32(at, first));
}

MAILSIFT_AVX2 std::size_t Avx2FindLikelyLineStart(const char* data, std::size_t size,
                                                  Folding first) {
  if (size < 33) return Sse2FindLikelyLineStart(data, size, first);
  std::size_t i = 0;
  // Two steps at a time, with one test of both.
  for (; i + 65 <= size; i += 64) {
    const __m256i low = LikelyLineStartBytes32(data + i, first);
    const __m256i high = LikelyLineStartBytes32(data + i + 32, first);
    const __m256i both = _mm256_or_si256(low, high);
    if (!_mm256_testz_si256(both, both)) {
      // The low half takes the low bits, so the lowest set bit is the earliest hit across both
      // steps.
      const std::uint64_t hits = Bits32(low) | (std::uint64_t{Bits32(high)} << 32);
      return i + static_cast<unsigned>(__builtin_ctzll(hits));
    }
  }
  // Runs at most once, because fewer than 65 bytes are left from i.
  for (; i + 33 <= size; i += 32) {
    const unsigned hits = LikelyLineStarts32(data + i, first);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size - 1) {
    const std::size_t last = size - 33;
    // i - last lies between 1 and 31 here, so the shift in From stays below the width of an
    // unsigned. For size 100, i is 96 and last is 67, leaving bytes 96 to 98.
    const unsigned hits = LikelyLineStarts32(data + last, first) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return IsLineEnd(data[size - 1]) ? size - 1 : size;
}

MAILSIFT_AVX2 unsigned Pairs32(const char* at, Folding first, char second) {
  return Bits32(_mm256_and_si256(Equal32(Load32(at), second), Folded32(Load32(at - 1), first)));
}

MAILSIFT_AVX2 void Avx2ScanBlocks(const char* data, std::size_t blocks, Folding first, char second,
                                  BlockBits* bits) {
  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    const __m256i low = Load32(data);
    const __m256i high = Load32(data + 32);
    const std::uint64_t stops_low = Bits32(LineEnds32(low));
    const std::uint64_t stops_high = Bits32(LineEnds32(high));
    const std::uint64_t pairs_low = Pairs32(data, first, second);
    // Its second load starts at data + 31, so a pair split between the two halves is still found.
    const std::uint64_t pairs_high = Pairs32(data + 32, first, second);
    bits[block] = BlockBits{stops_low | (stops_high << 32), pairs_low | (pairs_high << 32)};
  }
}

MAILSIFT_AVX2 std::size_t Avx2FindPair(const char* data, std::size_t size, Folding first,
                                       char second) {
  if (size < 33) return Sse2FindPair(data, size, first, second);
  std::size_t i = 1;
  for (; i + 32 <= size; i += 32) {
    const unsigned hits = Pairs32(data + i, first, second);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    // Size is at least 33, so last - 1 is still inside the range.
    const std::size_t last = size - 32;
    const unsigned hits = Pairs32(data + last, first, second) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

#endif  // MAILSIFT_X86_SCAN

// One path's three searches, switched together; their signatures must stay the same across paths.
struct Scanners {
  std::size_t (*find_likely_line_start)(const char*, std::size_t, Folding);
  void (*scan_blocks)(const char*, std::size_t, Folding, char, BlockBits*);
  std::size_t (*find_pair)(const char*, std::size_t, Folding, char);
};

constexpr Scanners kPlainScanners = {PlainFindLikelyLineStart, PlainScanBlocks, PlainFindPair};
#if defined(MAILSIFT_X86_SCAN)
constexpr Scanners kSse2Scanners = {Sse2FindLikelyLineStart, Sse2ScanBlocks, Sse2FindPair};
constexpr Scanners kAvx2Scanners = {Avx2FindLikelyLineStart, Avx2ScanBlocks, Avx2FindPair};
#endif

bool ProcessorHasAvx2() {
#if defined(MAILSIFT_X86_SCAN)
  __builtin_cpu_init();  // may run before the runtime's own start-up has
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The path as asked for and the one taken.
struct Choice {
  // ChoiceFor stores the path that `scanners` really carries out, which can be slower than the one
  // requested.
  ScanPath path;
  const Scanners* scanners;
};

Choice ChoiceFor(ScanPath path) {
#if defined(MAILSIFT_X86_SCAN)
  // The processor is asked once, on the first call.
  static const bool avx2 = ProcessorHasAvx2();
  if (path == ScanPath::kAvx2 && avx2) return {ScanPath::kAvx2, &kAvx2Scanners};
  // Also catches kAvx2 on a processor without it, which makes SSE2 the next slower path.
  if (path != ScanPath::kPlain) return {ScanPath::kSse2, &kSse2Scanners};
#endif
  (void)path;
  return {ScanPath::kPlain, &kPlainScanners};
}

Choice& Current() {
  // Set up on first use, so a search made during another file's static initialisation already
  // finds a valid table.
  static Choice choice = ChoiceFor(ScanPath::kAvx2);
  return choice;
}

}  // namespace

const char* ScanPathName(ScanPath path) {
  switch (path) {
    case ScanPath::kAvx2: return "AVX2";
    case ScanPath::kSse2: return "SSE2";
    case ScanPath::kPlain: break;
  }
  return "plain";
}

// Without AVX2, asking for kAvx2 yields kSse2 or kPlain; the mismatch means unavailable.
bool ScanPathAvailable(ScanPath path) { return ChoiceFor(path).path == path; }

void SetScanPath(ScanPath path) { Current() = ChoiceFor(path); }

ScanPath CurrentScanPath() { return Current().path; }

std::size_t FindLikelyLineStart(const char* data, std::size_t size, char first) {
  return Current().scanners->find_likely_line_start(data, size, Folding(first));
}

void ScanBlocks(const char* data, std::size_t blocks, char first, char second, BlockBits* bits) {
  // `bits` needs room for `blocks` entries, each overwritten whole; with 0 blocks nothing is read
  // or written.
  Current().scanners->scan_blocks(data, blocks, Folding(first), second, bits);
}

std::size_t FindPair(const char* data, std::size_t size, char first, char second) {
  return Current().scanners->find_pair(data, size, Folding(first), second);
}

}  // namespace mailsift
