// Shared by the fuzz targets: the input as the program's text, and a check
// that ends the run loudly when a rule is broken.
#ifndef MAILSIFT_FUZZ_FUZZ_INPUT_H_
#define MAILSIFT_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A buffer size for a text file, chosen by one input byte: mostly tiny ones,
// so that lines, CR LF pairs and Ctrl-Z marks fall across block ends, and
// the sizes the program uses.
inline std::size_t BufferSize(std::uint8_t choice) {
  static constexpr std::size_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 128, 255, 256, 4096};
  return kSizes[choice % (sizeof kSizes / sizeof kSizes[0])];
}

}  // namespace mailsift::fuzz

#endif  // MAILSIFT_FUZZ_FUZZ_INPUT_H_
