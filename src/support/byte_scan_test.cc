#include "support/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
bool Matches(char c, char wanted) {
  return c == wanted ||
         (wanted >= 'A' && wanted <= 'Z' && c == static_cast<char>(wanted - 'A' + 'a'));
}

bool IsStop(char c) { return c == '\r' || c == '\n'; }

std::size_t ModelLikelyLineStart(const std::string& data, char first) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if ((data[i] == '\r' || data[i] == '\n') &&
        (i + 1 == data.size() || Matches(data[i + 1], first))) {
      return i;
    }
  }
  return data.size();
}

std::size_t ModelPair(const std::string& data, char first, char second) {
  for (std::size_t i = 1; i < data.size(); ++i) {
    if (data[i] == second && Matches(data[i - 1], first)) return i;
  }
  return data.size();
}

// The bits of the blocks of data[1, ...), whose byte 0 stands before them.
std::vector<BlockBits> ModelBlocks(const std::string& data, char first, char second) {
  std::vector<BlockBits> blocks((data.size() - 1) / 64);
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    for (std::size_t i = 0; i < 64; ++i) {
      const std::size_t at = 1 + 64 * block + i;
      if (IsStop(data[at])) blocks[block].stops |= std::uint64_t{1} << i;
      if (data[at] == second && Matches(data[at - 1], first)) {
        blocks[block].pairs |= std::uint64_t{1} << i;
      }
    }
  }
  return blocks;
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
      {"a\rfrom", 'F', 1},    // the small form of a letter
      {"a\r\nFrom", 'F', 2},  // CR LF: the line starts behind the LF
      {"a\nFrom", 'F', 1},    // a lone LF ends a line
      {"a\n\nFrom", 'F', 2},
      {"a\n\rfrom", 'F', 2},
      {"a\rGo\nFrom", 'F', 4},  // the first line end that fits
      {"a\r\x06rom", 'F', 6},   // only a to z fold
      {"a\r$NDN\r$", '$', 1},
      {"a\r\x04NDN", '$', 6},  // no folding for a non-letter
      {"a\rx"
       "\nfix",
       'F', 3},
      {"tail\r", 'F', 4},  // at the end: what follows is not known
      {"tail\n", 'F', 4},
      {"tail\r\n", 'F', 5},
      {"a\rxyz\r\nx", 'F', 8},
      {"ab\x1a\rFrom", 'F', 3},  // a Ctrl-Z is a byte like any other
      {x30 + "\x1a" + x16, 'F', 47},
      {x16 + "\rFrom", 'F', 16},  // across the vector steps
      {x30 + "\r\n\x46", 'F', 31},
      {x30 + "\r\nG" + x16, 'F', 49},
      {x30 + x16 + "\nf", 'F', 46},  // in the overlapping last step
      // Steps of 64 bytes, then of 32, then the last one.
      {std::string(40, 'x') + "\nF" + x30, 'F', 40},
      {std::string(70, 'x') + "\nF" + x30, 'F', 70},
      {std::string(100, 'x') + "\rf" + x30, 'F', 100},
      {std::string(140, 'x') + "\x1a" + x30, 'F', 171},
      {std::string(100, 'x') + "\nF", 'F', 100},
      {std::string(64, 'x') + "\n", 'F', 64},
      {std::string(64, 'x') + "\nG" + x30, 'F', 96},
  };
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindLikelyLineStart(c.data.data(), c.data.size(), c.first), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data) << ", first " << c.first;
    }
  }
}

TEST(ByteScanTest, ScanBlocksFindsStopsAndPairs) {
  // Byte 0 stands before the two blocks.
  std::string data(1 + 128, 'x');
  data[0] = 'o';
  data[1] = ':';  // pairs with the byte before the blocks
  data[2] = '\r';
  data[16] = '\n';
  data[17] = 'O';
  data[18] = ':';
  data[32] = '\x8d';  // CR with the top bit
  data[33] = '\x1a';  // no stop: a byte like any other
  data[63] = '\x0c';
  data[64] = 'o';      // the last byte of the first block...
  data[65] = ':';      // ...pairs with the first of the second
  data[100] = '\xef';  // 0xEF | 0x20 is no "o"
  data[101] = ':';
  data[128] = '\n';
  const std::uint64_t one = 1;
  const std::vector<BlockBits> expected = {{(one << 1) | (one << 15), (one << 0) | (one << 17)},
                                           {one << 63, one << 0}};
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    BlockBits bits[2];
    ScanBlocks(data.data() + 1, 2, 'O', ':', bits);
    for (std::size_t block = 0; block < 2; ++block) {
      EXPECT_EQ(bits[block].stops, expected[block].stops) << NameOf(path) << ", block " << block;
      EXPECT_EQ(bits[block].pairs, expected[block].pairs) << NameOf(path) << ", block " << block;
    }
  }
}

TEST(ByteScanTest, FindPair) {
  const std::string x16(16, 'x');
  const std::string x40(40, 'x');
  struct Case {
    std::string data;
    char first;
    std::size_t found;
  };
  const Case cases[] = {
      {"", 'O', 0},
      {":", 'O', 1},  // nothing before it
      {"o:", 'O', 1},
      {"O:", 'O', 1},
      {"To: x", 'O', 2},
      {"a: b:o :o:", 'O', 9},
      {"\x8f:\x4f:", 'O', 3},  // only a to z fold
      {"Date: 10:00", 'O', 11},
      {"d:", 'D', 1},
      {"-:", '-', 1},  // no folding for a non-letter
      {"\r:", '-', 2},
      {x16 + "o:", 'O', 17},  // across the vector steps
      {x16 + "o" + x16 + ":", 'O', 34},
      {"o" + x16 + ":" + x16, 'O', 34},
      {x40 + "O:", 'O', 41},  // in the overlapping last step
      {x16.substr(0, 15) + "o:" + x16, 'O', 16},
  };
  for (const ScanPath path : Paths()) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindPair(c.data.data(), c.data.size(), c.first, ':'), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data) << ", first " << c.first;
    }
  }
}

// Random buffers over the bytes that matter, of every length around the
// vector steps, give the model's answer on every path. Each buffer is a heap
// block of its own size, so that a read past its end trips the address
// sanitizer.
TEST(ByteScanTest, EveryPathAgreesWithTheRulesOnRandomBuffers) {
  const std::string alphabet = "\r\r\n\nFfGg$\x04\x06x\x8d::Oo\x1a";
  const char firsts[] = {'F', 'G', '$', 'x', 'O'};
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % (round % 10 == 0 ? 300 : 100);
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data += alphabet[random() % alphabet.size()];
    const char first = firsts[random() % 5];
    const std::vector<char> block(data.begin(), data.end());
    const char* start = block.data();
    const std::size_t line_start = ModelLikelyLineStart(data, first);
    const std::size_t pair = ModelPair(data, first, ':');
    const std::vector<BlockBits> blocks =
        length == 0 ? std::vector<BlockBits>() : ModelBlocks(data, first, ':');
    for (const ScanPath path : Paths()) {
      ScopedScanPath scoped(path);
      ASSERT_EQ(FindLikelyLineStart(start, length, first), line_start)
          << NameOf(path) << " path, " << testing::PrintToString(data) << ", first " << first;
      ASSERT_EQ(FindPair(start, length, first, ':'), pair)
          << NameOf(path) << " path, " << testing::PrintToString(data) << ", first " << first;
      std::vector<BlockBits> bits(blocks.size());
      if (!bits.empty()) ScanBlocks(start + 1, bits.size(), first, ':', bits.data());
      for (std::size_t i = 0; i < bits.size(); ++i) {
        ASSERT_EQ(bits[i].stops, blocks[i].stops) << NameOf(path) << " path, block " << i;
        ASSERT_EQ(bits[i].pairs, blocks[i].pairs) << NameOf(path) << " path, block " << i;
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
