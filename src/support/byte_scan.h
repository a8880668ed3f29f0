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

// The index of the first line-end byte (CR or LF) in data[0, size), or
// `size` when there is none.
std::size_t FindLineEnd(const char* data, std::size_t size);

// The index of the first line-end byte (CR or LF) in data[0, size) that is
// followed by `first`, or by its small form when it is a capital letter, so
// that a line beginning with it may start behind it. A line-end byte at the
// end of the range counts as well, since what follows it is not known.
// `size` when there is none.
std::size_t FindLikelyLineStart(const char* data, std::size_t size, char first);

// The line-end bytes (CR or LF) of data[0, 64) as bits: bit i for data[i].
// Reads exactly 64 bytes.
std::uint64_t LineEndMask(const char* data);

// The index of the first ":" in data[0, size) right behind `letter`, or
// behind its small form when it is a capital letter; `size` when there is
// none. Finds the few places where a field tag ending in that letter and a
// colon may stand.
std::size_t FindColonAfter(const char* data, std::size_t size, char letter);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_BYTE_SCAN_H_
