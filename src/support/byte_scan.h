// The byte searches that the text-file reader and the header reader spend
// their time in, on plain (pointer, length) ranges. Each has three paths that
// give the same answers: AVX2 (32 bytes a step), SSE2 (16 bytes a step) and
// plain C++. The fastest one that the build and the processor have is taken
// unless a test forces another.
#ifndef MAILSIFT_SUPPORT_BYTE_SCAN_H_
#define MAILSIFT_SUPPORT_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace mailsift {

enum class ScanPath { kAvx2, kSse2, kPlain };

// Every path, fastest first.
inline constexpr ScanPath kScanPaths[] = {ScanPath::kAvx2, ScanPath::kSse2, ScanPath::kPlain};

// "AVX2", "SSE2" or "plain".
const char* ScanPathName(ScanPath path);

// Whether this build, on this processor, can take `path`; kPlain always.
bool ScanPathAvailable(ScanPath path);

// Picks the path every later search takes, for tests that check each one.
// A path that is not available gives the next slower one that is.
void SetScanPath(ScanPath path);
ScanPath CurrentScanPath();

// Takes `path` for the guard's lifetime, then the path taken before.
class ScopedScanPath {
 public:
  explicit ScopedScanPath(ScanPath path) : previous_(CurrentScanPath()) { SetScanPath(path); }
  ~ScopedScanPath() { SetScanPath(previous_); }
  ScopedScanPath(const ScopedScanPath&) = delete;
  ScopedScanPath& operator=(const ScopedScanPath&) = delete;

 private:
  ScanPath previous_;
};

// The index of the first line-end byte (CR or LF) in data[0, size) that is
// followed by `first`, or by its small form when it is a capital letter, so
// that a line beginning with it may start behind it. A line-end byte at the
// end of the range counts as well, since what follows it is not known.
// `size` when there is none.
std::size_t FindLikelyLineStart(const char* data, std::size_t size, char first);

// What ScanBlocks finds in one block of 64 bytes, as bits: bit i for the
// block's byte i.
struct BlockBits {
  std::uint64_t stops;  // CR and LF: where a line ends
  std::uint64_t pairs;  // `second` right behind `first` (see ScanBlocks)
};

// The bits of `blocks` blocks of 64 bytes from `data`. A pair is `second`
// right behind `first`, or behind its small form when `first` is a capital
// letter; the first block's byte 0 pairs with data[-1]. Reads data[-1] to
// data[64 * blocks - 1].
void ScanBlocks(const char* data, std::size_t blocks, char first, char second, BlockBits* bits);

// The index of the first `second` in data[1, size) right behind `first`, or
// behind its small form when `first` is a capital letter; `size` when there
// is none.
std::size_t FindPair(const char* data, std::size_t size, char first, char second);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_BYTE_SCAN_H_
