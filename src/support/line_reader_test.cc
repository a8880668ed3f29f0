#include "support/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/byte_scan.h"
#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

// A small linear congruential generator: the same numbers on every run and
// every platform, so a failing round can be replayed.
class SeededNumbers {
 public:
  explicit SeededNumbers(std::uint32_t seed) : seed_(seed) {}
  std::uint32_t operator()() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) & 0x7FFF;
  }

 private:
  std::uint32_t seed_;
};

class LineReaderTest : public ::testing::Test {
 protected:
  LineReaderTest() { ResetConsole(); }

  // Every line of `path` read through a buffer of `buffer_size` bytes, the
  // way callers read: AtEndOfFile before each ReadLine.
  std::vector<Text> ReadAll(const std::string& path, std::size_t buffer_size) {
    TextInput file;
    file.Open(path, buffer_size);
    std::vector<Text> lines;
    while (!file.lines.AtEndOfFile() && lines.size() < 100) {
      lines.push_back(file.lines.ReadLine());
    }
    file.Close();
    return lines;
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

// Runs `action` and checks that it ends in the run-time failure `number`.
void ExpectFailure(int number, const std::function<void()>& action, const std::string& what) {
  testing::ExpectStop(number, /*is_failure=*/true, action, what);
}

TEST_F(LineReaderTest, ReadsLinesByTheLineAndEndOfFileRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Text> lines;
  };
  const std::string a300(300, 'a');
  const std::string b255(255, 'b');
  const std::string c256(256, 'c');
  const Case cases[] = {
      {"empty file", "", {}},
      {"no line end", "abc", {"abc"}},
      {"CR LF", "abc\r\n", {"abc"}},
      {"CR LF CR LF", "abc\r\n\r\n", {"abc", ""}},
      {"CR LF LF", "\r\n\n", {"", ""}},
      {"300-byte line", a300 + "\r\nnext\r\n", {a300.substr(0, 255), "next"}},
      {"255-byte line", b255 + "\r\nz", {b255, "z"}},
      {"256-byte line", c256 + "\r\nz", {c256.substr(0, 255), "z"}},
      {"Ctrl-Z inside a line: a byte like any other",
       "ab\x1a"
       "cd\r\n",
       {"ab\x1a"
        "cd"}},
      {"Ctrl-Z in the rest of a long line",
       a300 + "\x1a"
              "rest\r\nz",
       {a300.substr(0, 255), "z"}},
      {"Ctrl-Z after CR, before its LF", "abc\r\x1a\n", {"abc", "\x1a"}},
      {"closing Ctrl-Z after a line end", "abc\r\n\x1a\x1a\x1a", {"abc"}},
      {"closing Ctrl-Z ends the last line",
       "a\x1a"
       "b\x1a\x1a",
       {"a\x1a"
        "b"}},
      {"nothing but Ctrl-Z", "\x1a\x1a", {}},
      {"closing run longer than a cut line",
       a300 + std::string(300, '\x1a'),
       {a300.substr(0, 255)}},
      {"closing run of many blocks", "x\r\n" + std::string(9000, '\x1a'), {"x"}},
      {"lone LF", "one\ntwo\n", {"one", "two"}},
      {"LF LF", "a\n\nb", {"a", "", "b"}},
      {"LF CR: two line ends", "a\n\rb", {"a", "", "b"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"CR CR", "a\r\rb", {"a", "", "b"}},
      {"CR, LF and CR LF mixed", "a\rb\nc\r\nd\n\r\ne", {"a", "b", "c", "d", "", "e"}},
      {"300-byte line ending in LF", a300 + "\nnext\n", {a300.substr(0, 255), "next"}},
      {"300-byte line ending in a lone CR", a300 + "\rnext", {a300.substr(0, 255), "next"}},
      {"300-byte line ending in CR LF, then LF", a300 + "\r\n\nz", {a300.substr(0, 255), "", "z"}},
      {"256-byte line ending in LF", c256 + "\nz", {c256.substr(0, 255), "z"}},
      {"255-byte line ending in LF", b255 + "\n\n", {b255, ""}},
      {"NUL kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  // Small buffers put every CR LF pair and Ctrl-Z across a block boundary
  // somewhere.
  for (const ScanPath path : kScanPaths) {
    ScopedScanPath scoped(path);
    for (const std::size_t buffer_size : {1u, 2u, 3u, 4u, 7u, 64u, 65u, 128u, 4096u}) {
      for (const Case& c : cases) {
        fake_.AddFile("F", c.bytes);
        EXPECT_EQ(ReadAll("F", buffer_size), c.lines)
            << c.what << ", buffer " << buffer_size << ", " << ScanPathName(path) << " path";
      }
    }
  }
}

TEST_F(LineReaderTest, CrLfSplitAcrossBufferRefill) {
  // With a buffer of 4, "abc\r" fills the first block and the LF opens the
  // second one.
  fake_.AddFile("F", "abc\r\ndef\r\n");
  TextInput file;
  file.Open("F", 4);
  EXPECT_EQ(file.lines.ReadLine(), "abc");
  EXPECT_FALSE(file.lines.AtEndOfFile());
  EXPECT_EQ(file.lines.ReadLine(), "def");
  EXPECT_TRUE(file.lines.AtEndOfFile());
}

TEST_F(LineReaderTest, ReadLineAtTheEndGivesEmptyTextAgainAndAgain) {
  for (const char* bytes : {"", "abc", "abc\r\n",
                            "ab\x1a"
                            "cd\r\n"}) {
    fake_.AddFile("F", bytes);
    TextInput file;
    file.Open("F");
    if (bytes[0] != '\0') {
      EXPECT_NE(file.lines.ReadLine(), "") << bytes;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(file.lines.AtEndOfFile()) << bytes;
      EXPECT_EQ(file.lines.ReadLine(), "") << bytes;
    }
    file.Close();
  }
}

TEST_F(LineReaderTest, AtEndOfFileConsumesNothing) {
  fake_.AddFile("F", "abc\r\n");
  TextInput file;
  file.Open("F");
  EXPECT_FALSE(file.lines.AtEndOfFile());
  EXPECT_FALSE(file.lines.AtEndOfFile());
  EXPECT_EQ(file.lines.ReadLine(), "abc");
  EXPECT_TRUE(file.lines.AtEndOfFile());
}

TEST_F(LineReaderTest, EmptyNameReadsStandardInputToItsEndFirst) {
  fake_.SetStandardInput("x\r\ny\x1a\r\n\x1a\x1a");
  EXPECT_EQ(ReadAll("", 128), (std::vector<Text>{"x", "y\x1a"}));
}

// Only bytes that open the file are passed, and only all of them, through a
// buffer of any size; the 255-byte cut counts from behind them.
TEST_F(LineReaderTest, SkipIfStartsWithPassesOnlyTheWholeOpeningBytes) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool skipped;
    std::vector<Text> lines;  // read after the skip
  };
  const Case cases[] = {
      {mark + "SPOOL/\r\nnext\r\n", true, {"SPOOL/", "next"}},
      {mark, true, {}},
      {mark + mark + "x", true, {mark + "x"}},
      {"\xEF\xBB", false, {"\xEF\xBB"}},
      {"\xEF\xBBx\r\n", false, {"\xEF\xBBx"}},
      {"x" + mark, false, {"x" + mark}},
      {"\r\n" + mark, false, {"", mark}},
      {"", false, {}},
      {mark + std::string(255, 'a') + "b\r\nnext", true, {std::string(255, 'a'), "next"}},
  };
  for (const Case& c : cases) {
    fake_.AddFile("T", c.text);
    for (const std::size_t size : {1u, 2u, 3u, 4096u}) {
      TextInput file;
      file.Open("T", size);
      EXPECT_EQ(file.lines.SkipIfStartsWith(mark), c.skipped) << c.text << ", buffer of " << size;
      std::vector<Text> lines;
      while (!file.lines.AtEndOfFile()) lines.push_back(file.lines.ReadLine());
      EXPECT_EQ(lines, c.lines) << c.text << ", buffer of " << size;
      file.Close();
    }
  }
}

TEST_F(LineReaderTest, ReadErrorIsFailure162) {
  fake_.AddFile("F", "abc\r\n");
  // The first read looks at the file's end, the second reads its lines.
  faults_.FailAt(FaultPlatform::Op::kRead, EIO, 1);
  TextInput file;
  file.Open("F");
  ExpectFailure(
      kFailureGeneral, [&] { file.lines.ReadLine(); }, "EIO");
}

// Skipping must find exactly the lines that reading every line would find,
// positioned so that ReadLine then reads that line whole. Random texts over a
// small alphabet of the bytes that matter, through buffers of many sizes, on
// both scan paths.
TEST_F(LineReaderTest, SkippingFindsTheLinesThatReadingFinds) {
  const std::string alphabet = "\r\n\r\nfFrRoOmM  x\x1a";
  SeededNumbers next(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = next() % 90;
    for (std::size_t i = 0; i < length; ++i) {
      // Now and then a whole "From " or a long run, so that matches and cut
      // lines both occur.
      const unsigned pick = next() % 40;
      if (pick == 0) {
        text += "From ";
      } else if (pick == 1) {
        text += std::string(260, 'y');
      } else {
        text += alphabet[next() % (round % 7 == 0 ? alphabet.size() : alphabet.size() - 1)];
      }
    }
    fake_.AddFile("T", text);
    const ScanPath path = kScanPaths[round % 3];
    ScopedScanPath scoped(path);
    std::vector<Text> wanted;
    for (const Text& line : ReadAll("T", 4096)) {
      if (UpperCased(line).rfind("FROM ", 0) == 0) wanted.push_back(line);
    }
    for (const std::size_t size : {1u, 2u, 5u, 6u, 7u, 17u, 40u, 4096u}) {
      TextInput file;
      file.Open("T", size);
      std::vector<Text> found;
      while (file.lines.SkipToLineStartingWith("FROM ") && found.size() < 1000) {
        found.push_back(file.lines.ReadLine());
      }
      EXPECT_TRUE(file.lines.AtEndOfFile());
      file.Close();
      ASSERT_EQ(found, wanted) << "buffer of " << size << ", round " << round << ", "
                               << ScanPathName(path) << " path";
    }
  }
}

// A line that holds the marked pair within its kept bytes is always marked,
// through buffers of any size, on every path. A line read from a buffer that
// holds the whole file is marked only when it holds the pair or begins with
// its second byte (which may pair with the line end before it): the marks
// are few.
TEST_F(LineReaderTest, MarksTheLinesThatHoldThePair) {
  const std::string alphabet = "\r\n\nOo::x-";
  SeededNumbers next(777);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const std::size_t length = next() % 200;
    for (std::size_t i = 0; i < length; ++i) {
      text += next() % 50 == 0 ? std::string(260, 'y') : std::string(1, alphabet[next() % 8]);
    }
    fake_.AddFile("T", text);
    const std::vector<Text> lines = ReadAll("T", 4096);
    const ScanPath path = kScanPaths[round % 3];
    ScopedScanPath scoped(path);
    for (const std::size_t size : {1u, 3u, 64u, 100u, 4096u}) {
      TextInput file;
      file.Open("T", size);
      file.lines.MarkPair('O', ':');
      for (const Text& expected : lines) {
        ASSERT_EQ(file.lines.ReadLineView(), expected);
        const bool holds = UpperCased(expected).find("O:") != Text::npos;
        if (holds) {
          EXPECT_TRUE(file.lines.line_may_hold_pair()) << expected << ", buffer of " << size;
        } else if (size == 4096 && text.size() < 4096 && expected.size() < 255 &&
                   (expected.empty() || expected[0] != ':')) {
          EXPECT_FALSE(file.lines.line_may_hold_pair()) << expected << ", buffer of " << size;
        }
      }
      EXPECT_TRUE(file.lines.AtEndOfFile());
      file.Close();
    }
  }
}

}  // namespace
}  // namespace mailsift
