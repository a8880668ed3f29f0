#include "support/byte_scan.h"

// The vector paths need GCC or Clang on x86 (mingw-w64 included): SSE2 is
// part of every x86-64 build, AVX2 is compiled per function and taken only
// where the processor has it.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define MAILSIFT_X86_SCAN 1
#include <immintrin.h>
#endif

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kColon = ':';

// The bits that tell a byte equal to a wanted one or its small form, as the
// searches compare: (byte | fold) == folded.
struct Folding {
  explicit Folding(char wanted) {
    const bool letter = wanted >= 'A' && wanted <= 'Z';
    fold = letter ? '\x20' : '\0';
    folded = static_cast<char>(wanted | fold);
  }
  bool Matches(char c) const { return static_cast<char>(c | fold) == folded; }
  char fold;
  char folded;
};

bool IsLineEnd(char c) { return c == kCarriageReturn || c == kLineFeed; }

std::size_t PlainFindLineEnd(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (IsLineEnd(data[i])) return i;
  }
  return size;
}

std::size_t PlainFindLikelyLineStart(const char* data, std::size_t size, Folding first) {
  for (std::size_t i = 0; i < size; ++i) {
    if (IsLineEnd(data[i]) && (i + 1 == size || first.Matches(data[i + 1]))) return i;
  }
  return size;
}

std::uint64_t PlainLineEndMask(const char* data) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (IsLineEnd(data[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

std::size_t PlainFindColonAfter(const char* data, std::size_t size, Folding letter) {
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == kColon && letter.Matches(data[i - 1])) return i;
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

__m128i LineEnds16(__m128i block) {
  return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(kCarriageReturn)),
                      _mm_cmpeq_epi8(block, _mm_set1_epi8(kLineFeed)));
}

unsigned Bits16(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }

__m128i Folded16(__m128i block, Folding folding) {
  return _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(folding.fold)),
                        _mm_set1_epi8(folding.folded));
}

std::size_t Sse2FindLineEnd(const char* data, std::size_t size) {
  if (size < 16) return PlainFindLineEnd(data, size);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const unsigned hits = Bits16(LineEnds16(Load16(data + i)));
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    const std::size_t last = size - 16;
    const unsigned hits = Bits16(LineEnds16(Load16(data + last))) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

// A step looks at 16 line-end bytes and the byte behind each, so it reads
// 17; the range's last byte has nothing behind it and is looked at alone.
unsigned LikelyLineStarts16(const char* at, Folding first) {
  return Bits16(_mm_and_si128(LineEnds16(Load16(at)), Folded16(Load16(at + 1), first)));
}

std::size_t Sse2FindLikelyLineStart(const char* data, std::size_t size, Folding first) {
  if (size < 17) return PlainFindLikelyLineStart(data, size, first);
  std::size_t i = 0;
  for (; i + 17 <= size; i += 16) {
    const unsigned hits = LikelyLineStarts16(data + i, first);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size - 1) {
    const std::size_t last = size - 17;
    const unsigned hits = LikelyLineStarts16(data + last, first) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return IsLineEnd(data[size - 1]) ? size - 1 : size;
}

std::uint64_t Sse2LineEndMask(const char* data) {
  std::uint64_t mask = 0;
  for (unsigned part = 0; part < 4; ++part) {
    mask |= std::uint64_t{Bits16(LineEnds16(Load16(data + 16 * part)))} << (16 * part);
  }
  return mask;
}

// A step looks at 16 bytes for a colon and at the 16 bytes one before for
// the letter: the colons at positions 1 on.
unsigned ColonsAfter16(const char* at, Folding letter) {
  return Bits16(_mm_and_si128(_mm_cmpeq_epi8(Load16(at), _mm_set1_epi8(kColon)),
                              Folded16(Load16(at - 1), letter)));
}

std::size_t Sse2FindColonAfter(const char* data, std::size_t size, Folding letter) {
  if (size < 17) return PlainFindColonAfter(data, size, letter);
  std::size_t i = 1;
  for (; i + 16 <= size; i += 16) {
    const unsigned hits = ColonsAfter16(data + i, letter);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    const std::size_t last = size - 16;
    const unsigned hits = ColonsAfter16(data + last, letter) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

#define MAILSIFT_AVX2 __attribute__((target("avx2")))

MAILSIFT_AVX2 __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

MAILSIFT_AVX2 __m256i LineEnds32(__m256i block) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(kCarriageReturn)),
                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8(kLineFeed)));
}

MAILSIFT_AVX2 unsigned Bits32(__m256i hits) {
  return static_cast<unsigned>(_mm256_movemask_epi8(hits));
}

MAILSIFT_AVX2 __m256i Folded32(__m256i block, Folding folding) {
  return _mm256_cmpeq_epi8(_mm256_or_si256(block, _mm256_set1_epi8(folding.fold)),
                           _mm256_set1_epi8(folding.folded));
}

MAILSIFT_AVX2 std::size_t Avx2FindLineEnd(const char* data, std::size_t size) {
  if (size < 32) return Sse2FindLineEnd(data, size);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const unsigned hits = Bits32(LineEnds32(Load32(data + i)));
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    const std::size_t last = size - 32;
    const unsigned hits = Bits32(LineEnds32(Load32(data + last))) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

MAILSIFT_AVX2 unsigned LikelyLineStarts32(const char* at, Folding first) {
  return Bits32(_mm256_and_si256(LineEnds32(Load32(at)), Folded32(Load32(at + 1), first)));
}

MAILSIFT_AVX2 std::size_t Avx2FindLikelyLineStart(const char* data, std::size_t size,
                                                  Folding first) {
  if (size < 33) return Sse2FindLikelyLineStart(data, size, first);
  std::size_t i = 0;
  for (; i + 33 <= size; i += 32) {
    const unsigned hits = LikelyLineStarts32(data + i, first);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size - 1) {
    const std::size_t last = size - 33;
    const unsigned hits = LikelyLineStarts32(data + last, first) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return IsLineEnd(data[size - 1]) ? size - 1 : size;
}

MAILSIFT_AVX2 std::uint64_t Avx2LineEndMask(const char* data) {
  const std::uint64_t low = Bits32(LineEnds32(Load32(data)));
  const std::uint64_t high = Bits32(LineEnds32(Load32(data + 32)));
  return low | (high << 32);
}

MAILSIFT_AVX2 unsigned ColonsAfter32(const char* at, Folding letter) {
  return Bits32(_mm256_and_si256(_mm256_cmpeq_epi8(Load32(at), _mm256_set1_epi8(kColon)),
                                 Folded32(Load32(at - 1), letter)));
}

MAILSIFT_AVX2 std::size_t Avx2FindColonAfter(const char* data, std::size_t size,
                                             Folding letter) {
  if (size < 33) return Sse2FindColonAfter(data, size, letter);
  std::size_t i = 1;
  for (; i + 32 <= size; i += 32) {
    const unsigned hits = ColonsAfter32(data + i, letter);
    if (hits != 0) return i + FirstBit(hits);
  }
  if (i < size) {
    const std::size_t last = size - 32;
    const unsigned hits = ColonsAfter32(data + last, letter) & From(i - last);
    if (hits != 0) return last + FirstBit(hits);
  }
  return size;
}

#endif  // MAILSIFT_X86_SCAN

struct Scanners {
  std::size_t (*find_line_end)(const char*, std::size_t);
  std::size_t (*find_likely_line_start)(const char*, std::size_t, Folding);
  std::uint64_t (*line_end_mask)(const char*);
  std::size_t (*find_colon_after)(const char*, std::size_t, Folding);
};

constexpr Scanners kPlainScanners = {PlainFindLineEnd, PlainFindLikelyLineStart,
                                     PlainLineEndMask, PlainFindColonAfter};
#if defined(MAILSIFT_X86_SCAN)
constexpr Scanners kSse2Scanners = {Sse2FindLineEnd, Sse2FindLikelyLineStart, Sse2LineEndMask,
                                    Sse2FindColonAfter};
constexpr Scanners kAvx2Scanners = {Avx2FindLineEnd, Avx2FindLikelyLineStart, Avx2LineEndMask,
                                    Avx2FindColonAfter};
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
  ScanPath path;
  const Scanners* scanners;
};

Choice ChoiceFor(ScanPath path) {
#if defined(MAILSIFT_X86_SCAN)
  static const bool avx2 = ProcessorHasAvx2();
  if (path == ScanPath::kAvx2 && avx2) return {ScanPath::kAvx2, &kAvx2Scanners};
  if (path != ScanPath::kPlain) return {ScanPath::kSse2, &kSse2Scanners};
#endif
  (void)path;
  return {ScanPath::kPlain, &kPlainScanners};
}

Choice& Current() {
  static Choice choice = ChoiceFor(ScanPath::kAvx2);
  return choice;
}

}  // namespace

const char* ScanPathName(ScanPath path) {
  switch (path) {
    case ScanPath::kAvx2:
      return "AVX2";
    case ScanPath::kSse2:
      return "SSE2";
    case ScanPath::kPlain:
      break;
  }
  return "plain";
}

bool ScanPathAvailable(ScanPath path) { return ChoiceFor(path).path == path; }

void SetScanPath(ScanPath path) { Current() = ChoiceFor(path); }

ScanPath CurrentScanPath() { return Current().path; }

std::size_t FindLineEnd(const char* data, std::size_t size) {
  return Current().scanners->find_line_end(data, size);
}

std::size_t FindLikelyLineStart(const char* data, std::size_t size, char first) {
  return Current().scanners->find_likely_line_start(data, size, Folding(first));
}

std::uint64_t LineEndMask(const char* data) { return Current().scanners->line_end_mask(data); }

std::size_t FindColonAfter(const char* data, std::size_t size, char letter) {
  return Current().scanners->find_colon_after(data, size, Folding(letter));
}

}  // namespace mailsift
