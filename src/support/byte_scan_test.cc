#include "support/byte_scan.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mailsift {
namespace {

const ScanPath kPaths[] = {ScanPath::kVector, ScanPath::kPlain};

const char* NameOf(ScanPath path) { return path == ScanPath::kVector ? "vector" : "plain"; }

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
  for (const ScanPath path : kPaths) {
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
  for (const ScanPath path : kPaths) {
    ScopedScanPath scoped(path);
    for (const Case& c : cases) {
      EXPECT_EQ(FindLikelyLineStart(c.data.data(), c.data.size(), c.first), c.found)
          << NameOf(path) << " path, " << testing::PrintToString(c.data) << ", first "
          << c.first;
    }
  }
}

// Random buffers over the bytes that matter, of every length around the
// vector steps, give the model's answer on both paths. Each buffer is a heap
// block of its own size, so that a read past its end trips the address
// sanitizer.
TEST(ByteScanTest, BothPathsAgreeWithTheRulesOnRandomBuffers) {
  const std::string alphabet = "\r\r\n\nFfGg$\x04\x06x\x8d";
  const char firsts[] = {'F', 'G', '$', 'x'};
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 70;
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data += alphabet[random() % alphabet.size()];
    const char first = firsts[random() % 4];
    const std::vector<char> block(data.begin(), data.end());
    const char* start = block.data();
    const std::size_t end = ModelLineEnd(data);
    const std::size_t line_start = ModelLikelyLineStart(data, first);
    for (const ScanPath path : kPaths) {
      ScopedScanPath scoped(path);
      ASSERT_EQ(FindLineEnd(start, length), end)
          << NameOf(path) << " path, " << testing::PrintToString(data);
      ASSERT_EQ(FindLikelyLineStart(start, length, first), line_start)
          << NameOf(path) << " path, " << testing::PrintToString(data) << ", first " << first;
    }
  }
}

TEST(ByteScanTest, PathSwitchesBothWays) {
  {
    ScopedScanPath scoped(ScanPath::kPlain);
    EXPECT_EQ(CurrentScanPath(), ScanPath::kPlain);
  }
  EXPECT_EQ(CurrentScanPath(), ScanPath::kVector);
#if defined(__SSE2__)
  EXPECT_TRUE(VectorScanAvailable());
#endif
}

}  // namespace
}  // namespace mailsift
