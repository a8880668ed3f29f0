#include "support/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

ScanPath scan_path = ScanPath::kVector;

// The bits that tell a byte equal to `first` or its small form, as the
// searches compare: (byte | fold) == folded.
struct Folding {
  explicit Folding(char first) {
    const bool letter = first >= 'A' && first <= 'Z';
    fold = letter ? '\x20' : '\0';
    folded = static_cast<char>(first | fold);
  }
  char fold;
  char folded;
};

bool IsLineEnd(char c) { return c == kCarriageReturn || c == kLineFeed; }

std::size_t PlainFindLineEnd(const char* data, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; ++i) {
    if (IsLineEnd(data[i])) return i;
  }
  return size;
}

std::size_t PlainFindLikelyLineStart(const char* data, std::size_t from, std::size_t size,
                                     const Folding& folding) {
  for (std::size_t i = from; i < size; ++i) {
    if (!IsLineEnd(data[i])) continue;
    if (i + 1 == size || static_cast<char>(data[i + 1] | folding.fold) == folding.folded) {
      return i;
    }
  }
  return size;
}

#if defined(__SSE2__)

unsigned FirstBit(int hits) { return static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(hits))); }

__m128i LineEnds(__m128i block) {
  return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(kCarriageReturn)),
                      _mm_cmpeq_epi8(block, _mm_set1_epi8(kLineFeed)));
}

// Lines are short, so a call of memchr for each costs more than this inline
// search.
std::size_t VectorFindLineEnd(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int hits = _mm_movemask_epi8(LineEnds(block));
    if (hits != 0) return i + FirstBit(hits);
  }
  return PlainFindLineEnd(data, i, size);
}

// Each step looks at 16 line-end bytes and the byte behind each, so it needs
// 17 bytes; the rest goes the plain way.
std::size_t VectorFindLikelyLineStart(const char* data, std::size_t size,
                                      const Folding& folding) {
  const __m128i want = _mm_set1_epi8(folding.folded);
  const __m128i fold = _mm_set1_epi8(folding.fold);
  std::size_t i = 0;
  for (; i + 17 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const __m128i starts = _mm_cmpeq_epi8(_mm_or_si128(next, fold), want);
    const int hits = _mm_movemask_epi8(_mm_and_si128(LineEnds(here), starts));
    if (hits != 0) return i + FirstBit(hits);
  }
  return PlainFindLikelyLineStart(data, i, size, folding);
}

#endif

}  // namespace

bool VectorScanAvailable() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

void SetScanPath(ScanPath path) { scan_path = path; }

ScanPath CurrentScanPath() { return scan_path; }

std::size_t FindLineEnd(const char* data, std::size_t size) {
#if defined(__SSE2__)
  if (scan_path == ScanPath::kVector) return VectorFindLineEnd(data, size);
#endif
  return PlainFindLineEnd(data, 0, size);
}

std::size_t FindLikelyLineStart(const char* data, std::size_t size, char first) {
  const Folding folding(first);
#if defined(__SSE2__)
  if (scan_path == ScanPath::kVector) return VectorFindLikelyLineStart(data, size, folding);
#endif
  return PlainFindLikelyLineStart(data, 0, size, folding);
}

}  // namespace mailsift
