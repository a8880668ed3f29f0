#include "support/byte_scan.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mailsift {
namespace {

// Every path this machine has; one that it lacks would only repeat a slower
// one.
std::vector<ScanPath> Paths() {
  std::vector<ScanPath> paths;
  for (const ScanPath path : kScanPaths) {
    if (ScanPathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

const char* NameOf(ScanPath path) { return ScanPathName(path); }

// The rules written as plainly as they read, for the checks below.
std::size_t ModelLineEnd(const std::string& data) {
  const std::size_t end = data.find_first_of("\r\n");
  return end == std::string::npos ? data.size() : end;
}

std::size_t ModelLikelyLineStart(const std::string& data, char first) {
  const bool letter = first >= 'A' && first <= 'Z';
  auto begins = [&](std::size_t at) {
    return at >= data.size() || data[at] == first ||
           (letter && data[at] == static_cast<char>(first - 'A' + 'a'));
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if ((data[i] == '\r' || data[i] == '\n') && begins(i + 1)) return i;
  }
  return data.size();
}

std::uint64_t ModelLineEndMask(const std::string& data) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    if (data[i] == '\r' || data[i] == '\n') mask |= std::uint64_t{1} << i;
  }
  return mask;
}

std::size_t ModelColonAfter(const std::string& data, char letter) {
  const char small = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
  for (std::size_t i = 1; i < data.size(); ++i) {
    if (data[i] == ':' && (data[i - 1] == letter || data[i - 1] == small)) return i;
  }
  return data.size();
}

TEST(ByteScanTest, FindLineEnd) {
  const std::string x15(15, 'x');
  const std::string x16(16, 'x');
  const std::string x40(40, 'x');
  struct Case {
    std::string data;
    std::size_t found;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r", 0},
      {"\n", 0},
      {"ab\rc\r", 2},
      {"ab\nc\r", 2},
      {"\n\n\r", 0},
      {"\x8d\x8a\x0c\x0e\x0b\r", 5},  // bytes near CR and LF, and both with the top bit
      {x15 + "\r", 15},                  // the last byte of the first block
      {x16 + "\n", 16},                  // the first byte after it
      {x16 + x15 + "\n" + "\r", 31},
      {x40, 40},
      {x40 + "\n", 40},                  // in the plain tail
  };
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindLineEnd(c.data.data(), c.data.size()), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data);
    }
  }
}

TEST(ByteScanTest, FindLikelyLineStart) {
  const std::string x16(16, 'x');
  const std::string x30(30, 'x');
  struct Case {
    std::string data;
    char first;
    std::size_t found;
  };
  const Case cases[] = {
      {"", 'F', 0},
      {"no line end", 'F', 11},
      {"a\rFrom", 'F', 1},
      {"a\rfrom", 'F', 1},              // the small form of a letter
      {"a\r\nFrom", 'F', 2},            // CR LF: the line starts behind the LF
      {"a\nFrom", 'F', 1},              // a lone LF ends a line
      {"a\n\nFrom", 'F', 2},
      {"a\n\rfrom", 'F', 2},
      {"a\rGo\nFrom", 'F', 4},          // the first line end that fits
      {"a\r\x06rom", 'F', 6},           // only a to z fold
      {"a\r$NDN\r$", '$', 1},
      {"a\r\x04NDN", '$', 6},           // no folding for a non-letter
      {"a\rx" "\nfix", 'F', 3},
      {"tail\r", 'F', 4},               // at the end: what follows is not known
      {"tail\n", 'F', 4},
      {"tail\r\n", 'F', 5},
      {"a\rxyz\r\nx", 'F', 8},
      {x16 + "\rFrom", 'F', 16},        // across the vector steps
      {x30 + "\r\n\x46", 'F', 31},
      {x30 + "\r\nG" + x16, 'F', 49},
  };
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindLikelyLineStart(c.data.data(), c.data.size(), c.first), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data) << ", first "
          << c.first;
    }
  }
}

TEST(ByteScanTest, LineEndMask) {
  std::string block(64, 'x');
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    EXPECT_EQ(LineEndMask(block.data()), 0u) << NameOf(path);
  }
  block[0] = '\r';
  block[15] = '\n';
  block[16] = '\r';
  block[31] = '\x8d';  // CR with the top bit
  block[32] = '\n';
  block[47] = '\x0c';
  block[63] = '\r';
  const std::uint64_t expected = (std::uint64_t{1} << 0) | (std::uint64_t{1} << 15) |
                                 (std::uint64_t{1} << 16) | (std::uint64_t{1} << 32) |
                                 (std::uint64_t{1} << 63);
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    EXPECT_EQ(LineEndMask(block.data()), expected) << NameOf(path);
  }
}

TEST(ByteScanTest, FindColonAfter) {
  const std::string x16(16, 'x');
  const std::string x40(40, 'x');
  struct Case {
    std::string data;
    char letter;
    std::size_t found;
  };
  const Case cases[] = {
      {"", 'O', 0},
      {":", 'O', 1},                   // nothing before it
      {"o:", 'O', 1},
      {"O:", 'O', 1},
      {"To: x", 'O', 2},
      {"a: b:o :o:", 'O', 9},
      {"\x8f:\x4f:", 'O', 3},         // only a to z fold
      {"Date: 10:00", 'O', 11},
      {"d:", 'D', 1},
      {"-:", '-', 1},                  // no folding for a non-letter
      {"\r:", '-', 2},
      {x16 + "o:", 'O', 17},           // across the vector steps
      {x16 + "o" + x16 + ":", 'O', 34},
      {"o" + x16 + ":" + x16, 'O', 34},
      {x40 + "O:", 'O', 41},           // in the overlapping last step
      {x16.substr(0, 15) + "o:" + x16, 'O', 16},
  };
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindColonAfter(c.data.data(), c.data.size(), c.letter), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data) << ", letter "
          << c.letter;
    }
  }
}

// Random buffers over the bytes that matter, of every length around the
// vector steps, give the model's answer on every path. Each buffer is a heap
// block of its own size, so that a read past its end trips the address
// sanitizer.
TEST(ByteScanTest, EveryPathAgreesWithTheRulesOnRandomBuffers) {
  const std::string alphabet = "\r\r\n\nFfGg$\x04\x06x\x8d::Oo";
  const char firsts[] = {'F', 'G', '$', 'x', 'O'};
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 100;
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data += alphabet[random() % alphabet.size()];
    const char first = firsts[random() % 5];
    const std::vector<char> block(data.begin(), data.end());
    const char* start = block.data();
    const std::size_t end = ModelLineEnd(data);
    const std::size_t line_start = ModelLikelyLineStart(data, first);
    const std::size_t colon = ModelColonAfter(data, first);
    for (const ScanPath path : Paths()) {
      ScopedScanPath scoped(path);
      ASSERT_EQ(FindLineEnd(start, length), end)
          << NameOf(path) << " path, " << testing::PrintToString(data);
      ASSERT_EQ(FindLikelyLineStart(start, length, first), line_start)
          << NameOf(path) << " path, " << testing::PrintToString(data) << ", first " << first;
      ASSERT_EQ(FindColonAfter(start, length, first), colon)
          << NameOf(path) << " path, " << testing::PrintToString(data) << ", letter " << first;
      if (length >= 64) {
        ASSERT_EQ(LineEndMask(start + length - 64), ModelLineEndMask(data.substr(length - 64)))
            << NameOf(path) << " path, " << testing::PrintToString(data);
      }
    }
  }
}

TEST(ByteScanTest, ForcedPathsAndTheirFallbacks) {
  const ScanPath best = CurrentScanPath();
  {
    ScopedScanPath scoped(ScanPath::kPlain);
    EXPECT_EQ(CurrentScanPath(), ScanPath::kPlain);
  }
  EXPECT_EQ(CurrentScanPath(), best);
  // The fastest available path is taken unless a test forces another.
  EXPECT_TRUE(ScanPathAvailable(best));
  for (const ScanPath faster : kScanPaths) {
    if (faster == best) break;
    EXPECT_FALSE(ScanPathAvailable(faster)) << NameOf(faster);
  }
  EXPECT_TRUE(ScanPathAvailable(ScanPath::kPlain));
#if defined(__SSE2__)
  EXPECT_TRUE(ScanPathAvailable(ScanPath::kSse2));
#endif
  // A path the machine lacks gives the next slower one.
  {
    ScopedScanPath scoped(ScanPath::kAvx2);
    const ScanPath expected = ScanPathAvailable(ScanPath::kAvx2)   ? ScanPath::kAvx2
                              : ScanPathAvailable(ScanPath::kSse2) ? ScanPath::kSse2
                                                                   : ScanPath::kPlain;
    EXPECT_EQ(CurrentScanPath(), expected);
  }
}

}  // namespace
}  // namespace mailsift
