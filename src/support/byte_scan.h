// The byte searches that the text-file reader spends its time in, on plain
// (pointer, length) ranges. Each has a vector path (SSE2, 16 bytes a step,
// where the build has it) and a plain one that gives the same answers.
#ifndef MAILSIFT_SUPPORT_BYTE_SCAN_H_
#define MAILSIFT_SUPPORT_BYTE_SCAN_H_

#include <cstddef>

namespace mailsift {

enum class ScanPath { kVector, kPlain };

// Whether this build has the vector path; without it kVector scans plainly.
bool VectorScanAvailable();

// Picks the path every later search takes, for tests that check both; the
// vector path is the one taken until then.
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

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_BYTE_SCAN_H_
