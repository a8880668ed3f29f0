// Shared by the fuzz targets: the input as the program's text, a check that
// ends the run loudly when a rule is broken, and the text files that read
// an input.
#ifndef MAILSIFT_FUZZ_FUZZ_INPUT_H_
#define MAILSIFT_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "support/line_reader.h"

namespace mailsift::fuzz {

// The bytes as a string, cut to `limit`.
inline std::string Bytes(const std::uint8_t* data, std::size_t size,
                         std::size_t limit = static_cast<std::size_t>(-1)) {
  return std::string(reinterpret_cast<const char*>(data), size < limit ? size : limit);
}

// Stops the fuzzer with a finding when `holds` is false.
inline void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

// The buffer sizes a text file is read with: mostly tiny ones, so that
// lines, CR LF pairs and runs of Ctrl-Z fall across block ends, and the
// sizes the program uses.
inline constexpr std::size_t kBufferSizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 128, 255, 256, 4096};
inline constexpr std::size_t kBufferSizeCount = std::size(kBufferSizes);

// The buffer size that one input byte picks.
inline std::size_t BufferSize(std::uint8_t choice) {
  return kBufferSizes[choice % kBufferSizeCount];
}

// The reader to read with the buffer size that `choice` picks: one for each
// size, kept for the whole run, so that an input does not pay for a new
// buffer. Every start begins it afresh.
inline LineReader& ReaderFor(std::uint8_t choice) {
  static LineReader readers[kBufferSizeCount];
  return readers[choice % kBufferSizeCount];
}

}  // namespace mailsift::fuzz

#endif  // MAILSIFT_FUZZ_FUZZ_INPUT_H_
