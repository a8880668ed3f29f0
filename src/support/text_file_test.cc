/*
 * Runs TextFile against a fake file system and checks the lines it reads, the bytes it stores and
 * the numbers it fails with. A test puts its files into the fake platform, drives a TextFile
 * through open, read or write and close, then compares the result with what it expects. Calls go
 * through a platform that can inject faults, so an error has to be armed before the call that is
 * to meet it. Stops of the run arrive as exceptions, which the failure tests check by number. Two
 * tests build pseudo-random texts and hold the faster paths against plain line-by-line reading at
 * many buffer sizes.
 */
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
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

// Gives every test its own platform, so files, armed faults and console output do not carry over
// from one test to the next.
class TextFileTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the scoped platform is already in place when
  // the console is reset.
  TextFileTest() { ResetConsole(); }

  // Every line of `path` read through a buffer of `buffer_size` bytes, the
  // way callers read: AtEndOfFile before each ReadLine.
  std::vector<Text> ReadAll(const std::string& path, std::size_t buffer_size) {
    TextFile file;
    file.OpenForReading(path, buffer_size);
    // The loop below gives up at 100 lines, so a reader that never reached its end would yield a
    // wrong list instead of hanging the test. Texts passed to this helper have to stay within that
    // number.
    std::vector<Text> lines;
    while (!file.AtEndOfFile() && lines.size() < 100) lines.push_back(file.ReadLine());
    // Closed here and not left to the destructor, which ignores an error from closing; CloseFile
    // stops the run on one.
    file.CloseFile();
    return lines;
  }

  // Opens `path` for appending, writes one line and closes it.
  void AppendLine(const std::string& path, const std::string& line) {
    TextFile file;
    file.OpenForAppending(path);
    file.WriteLine(line);
    // A short line is still in the buffer at this point. The destructor would close the file
    // without writing it, so this call is what stores it.
    file.CloseFile();
  }

  // The order of these three matters: faults_ is built on fake_, and scoped_ on faults_.
  // Destruction runs the other way, so scoped_ goes before the platforms it relies on.
  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

// Runs `action` and checks that it ends in the run-time failure `number`.
void ExpectFailure(int number, const std::function<void()>& action, const std::string& what) {
  testing::ExpectStop(number, /*is_failure=*/true, action, what);
}

// Each case gives the raw bytes of a file and the lines expected from them; the same list must
// come out whatever the buffer size and scan path.
TEST_F(TextFileTest, ReadsLinesByTheLineAndEndOfFileRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Text> lines;
  };
  // Lengths on both sides of the 255-byte cut: 255 is kept whole, 256 loses one byte, and 300
  // leaves a longer rest to skip before the next line.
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
      {"Ctrl-Z inside a line",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z while skipping a long line",
       a300 + "\x1a"
              "rest\r\n",
       {a300.substr(0, 255)}},
      {"Ctrl-Z after CR, before its LF", "abc\r\x1a\n", {"abc"}},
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
    // 64 and 65 lie at and just past the 64-byte blocks in which line ends are searched; 4096
    // takes in any of these texts with one read.
    for (const std::size_t buffer_size : {1u, 2u, 3u, 4u, 7u, 64u, 65u, 128u, 4096u}) {
      for (const Case& c : cases) {
        fake_.AddFile("F", c.bytes);
        // The path taken depends on the size. For 255 bytes and CR LF, a buffer of 4096 finds the
        // CR at once. A buffer of 1 has gathered 255 bytes before it sees the CR, so it returns
        // the line as a cut one, and the next call skips a rest that is just the CR LF. Both must
        // give the same line.
        EXPECT_EQ(ReadAll("F", buffer_size), c.lines)
            << c.what << ", buffer " << buffer_size << ", " << ScanPathName(path) << " path";
      }
    }
  }
}

TEST_F(TextFileTest, CrLfSplitAcrossBufferRefill) {
  // With a buffer of 4, "abc\r" fills the first block and the LF opens the
  // second one.
  fake_.AddFile("F", "abc\r\ndef\r\n");
  TextFile file;
  file.OpenForReading("F", 4);
  EXPECT_EQ(file.ReadLine(), "abc");
  // ReadLine stopped at the CR with no byte behind it and left the LF pending. This end test
  // refills with "\ndef" and passes the LF; were it not passed, the next line would come out empty
  // instead of "def".
  EXPECT_FALSE(file.AtEndOfFile());
  EXPECT_EQ(file.ReadLine(), "def");
  EXPECT_TRUE(file.AtEndOfFile());
}

// The end is a lasting state: once the data or a Ctrl-Z has ended the text, refills return at once
// without reading, so further calls give the same answer.
TEST_F(TextFileTest, ReadLineAtTheEndGivesEmptyTextAgainAndAgain) {
  for (const char* bytes : {"", "abc", "abc\r\n",
                            "ab\x1a"
                            "cd\r\n"}) {
    fake_.AddFile("F", bytes);
    TextFile file;
    file.OpenForReading("F");
    // The empty file has no first line to read, so it goes straight to the repeated checks.
    if (bytes[0] != '\0') {
      EXPECT_NE(file.ReadLine(), "") << bytes;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(file.AtEndOfFile()) << bytes;
      EXPECT_EQ(file.ReadLine(), "") << bytes;
    }
    file.CloseFile();
  }
}

// The first end test has to fill the buffer to find an answer, the second finds a byte waiting;
// neither may move the reading position, or "abc" would lose its start.
TEST_F(TextFileTest, AtEndOfFileConsumesNothing) {
  fake_.AddFile("F", "abc\r\n");
  TextFile file;
  file.OpenForReading("F");
  EXPECT_FALSE(file.AtEndOfFile());
  EXPECT_FALSE(file.AtEndOfFile());
  EXPECT_EQ(file.ReadLine(), "abc");
  EXPECT_TRUE(file.AtEndOfFile());
}

// The empty name goes to the standard input handle and not to a path; closing such a file leaves
// the handle itself open.
TEST_F(TextFileTest, EmptyNameReadsStandardInput) {
  fake_.SetStandardInput("x\r\ny");
  EXPECT_EQ(ReadAll("", 128), (std::vector<Text>{"x", "y"}));
}

// The two window cases differ by one byte. With 10 + 1 + 127 = 138 bytes the window starts at 138
// - 128 = 10, right on the mark, and the file is cut to 10 bytes. With 139 bytes it starts at 11,
// so the mark at 10 is not seen and the whole file stays.
TEST_F(TextFileTest, AppendingAppliesTheEndOfFileMarkRule) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string kept;  // what stays of the file before the new line
  };
  const std::string a100(100, 'a');
  const std::string b100(100, 'b');
  const Case cases[] = {
      {"no mark", "abc\r\n", "abc\r\n"},
      {"empty file", "", ""},
      {"mark as last byte", "abc\r\n\x1a", "abc\r\n"},
      {"mark inside a short file",
       "ab\x1a"
       "cd",
       "ab"},
      // 243 bytes: the window is bytes 115 to 242; marks at 100, 201, 232.
      {"first mark within the window wins",
       a100 + "\x1a" + b100 + "\x1a" + std::string(30, 'c') + "\x1a" + std::string(10, 'd'),
       a100 + "\x1a" + b100},
      {"mark earlier than the last 128 bytes", a100 + "\x1a" + std::string(200, 'b'),
       a100 + "\x1a" + std::string(200, 'b')},
      {"mark as first byte of the window", std::string(10, 'a') + "\x1a" + std::string(127, 'b'),
       std::string(10, 'a')},
      {"mark one byte before the window", std::string(10, 'a') + "\x1a" + std::string(128, 'b'),
       std::string(10, 'a') + "\x1a" + std::string(128, 'b')},
  };
  for (const Case& c : cases) {
    // Added afresh for each case, since the append before it changed the file of this name.
    fake_.AddFile("LOG", c.bytes);
    AppendLine("LOG", "new");
    EXPECT_EQ(fake_.FileBytes("LOG"), c.kept + "new\r\n") << c.what;
  }
}

TEST_F(TextFileTest, WritesLinesEndingInCrLf) {
  fake_.AddFile("OUT", "old contents that go away");
  TextFile file;
  file.CreateForWriting("OUT");
  file.WriteText("a");
  file.WriteLine("b");
  file.WriteLine();
  // Six bytes are waiting in the 128-byte buffer, so 122 of the 300 fill it, 128 more fill it
  // again, and the last 50 wait with their CR LF for CloseFile: 128 + 128 + 52 = 308 bytes.
  file.WriteLine(std::string(300, 'x'));  // more than one buffer
  file.CloseFile();
  EXPECT_EQ(fake_.FileBytes("OUT"), "ab\r\n\r\n" + std::string(300, 'x') + "\r\n");
}

// Opening the empty name for appending takes standard output, and CloseFile writes out the buffer
// without closing the stream.
TEST_F(TextFileTest, EmptyNameWritesStandardOutput) {
  TextFile file;
  file.OpenForAppending("");
  file.WriteLine("record");
  file.CloseFile();
  EXPECT_EQ(fake_.standard_output(), "record\r\n");
}

TEST_F(TextFileTest, FailuresStopWithTheirNumbers) {
  fake_.AddFile("RO", "x\r\n", /*read_only=*/true);
  fake_.AddFile("PLAIN", "x\r\n");
  fake_.AddFile("GONE", "x\r\n");
  fake_.AddDirectory("DIR");
  struct Case {
    int number;
    const char* what;
    std::function<void(TextFile&)> action;
  };
  // Numbers 2, 3 and 5 come from errors the platform reports; 103, 104 and 105 come from
  // TextFile's own check of its state, made before the platform is asked for anything.
  const Case cases[] = {
      {2, "read a missing file", [](TextFile& f) { f.OpenForReading("MISSING"); }},
      {2, "append to a missing file", [](TextFile& f) { f.OpenForAppending("MISSING"); }},
      {2, "delete a file already deleted",
       [](TextFile& f) {
         // DeleteFile works on the path that the last open stored, so the file has to be opened
         // and closed first. The path outlives the close and the first deletion, which is why the
         // second call looks for the same name and fails with 2.
         f.OpenForReading("GONE");
         f.CloseFile();
         f.DeleteFile();
         f.DeleteFile();
       }},
      {3, "read in a missing directory", [](TextFile& f) { f.OpenForReading("NODIR/F"); }},
      {3, "create in a missing directory", [](TextFile& f) { f.CreateForWriting("NODIR/F"); }},
      {3, "backslash path in a missing directory",
       [](TextFile& f) { f.OpenForReading("NODIR\\F"); }},
      {5, "create over a read-only file", [](TextFile& f) { f.CreateForWriting("RO"); }},
      {5, "append to a read-only file", [](TextFile& f) { f.OpenForAppending("RO"); }},
      {5, "delete a read-only file",
       [](TextFile& f) {
         f.OpenForReading("RO");
         f.CloseFile();
         f.DeleteFile();
       }},
      {5, "read a directory", [](TextFile& f) { f.OpenForReading("DIR"); }},
      {5, "create over a directory", [](TextFile& f) { f.CreateForWriting("DIR"); }},
      {5, "append to a directory", [](TextFile& f) { f.OpenForAppending("DIR"); }},
      {103, "close a file never opened", [](TextFile& f) { f.CloseFile(); }},
      {103, "close twice",
       [](TextFile& f) {
         f.OpenForReading("PLAIN");
         f.CloseFile();
         f.CloseFile();
       }},
      {104, "read a closed file", [](TextFile& f) { f.ReadLine(); }},
      {104, "end test on a closed file", [](TextFile& f) { f.AtEndOfFile(); }},
      {104, "read a file open for writing",
       [](TextFile& f) {
         f.CreateForWriting("NEW");
         f.ReadLine();
       }},
      {105, "write a closed file", [](TextFile& f) { f.WriteLine("x"); }},
      {105, "write a file open for reading",
       [](TextFile& f) {
         f.OpenForReading("PLAIN");
         f.WriteText("x");
       }},
  };
  for (const Case& c : cases) {
    // A new object for each case starts out closed, as the 103, 104 and 105 cases need. Where an
    // action fails with its file still open, the destructor closes it.
    TextFile file;
    ExpectFailure(
        c.number, [&] { c.action(file); }, c.what);
  }
  // Nothing above changed the files it failed on.
  EXPECT_EQ(fake_.FileBytes("RO"), "x\r\n");
  EXPECT_TRUE(fake_.Exists("DIR"));
}

TEST_F(TextFileTest, FailedOpenLeavesTheFileClosed) {
  TextFile file;
  ExpectFailure(
      2, [&] { file.OpenForReading("MISSING"); }, "open");
  // The open marks the object as reading before it asks for the handle, so a failed open has to
  // set it back to closed. Otherwise the destructor would try to close a handle that was never
  // obtained.
  EXPECT_FALSE(file.is_open());
  ExpectFailure(
      104, [&] { file.ReadLine(); }, "read after a failed open");
}

TEST_F(TextFileTest, FailedEndOfFileMarkLeavesTheFileClosed) {
  // The Ctrl-Z is needed for the second round: without a mark in the tail no cut is tried, and the
  // truncate fault would never be met.
  fake_.AddFile("LOG", "abc\x1a");
  // Both faults strike after the handle was opened, one while the tail is read and one while the
  // file is cut, so the handle has to be closed again before the failure is reported.
  for (const FaultPlatform::Op op : {FaultPlatform::Op::kRead, FaultPlatform::Op::kTruncate}) {
    faults_.FailAt(op, EIO);
    TextFile file;
    ExpectFailure(
        kFailureGeneral, [&] { file.OpenForAppending("LOG"); }, "tail");
    EXPECT_FALSE(file.is_open());
    ExpectFailure(
        105, [&] { file.WriteText("x"); }, "write after a failed open");
  }
  // Neither round may alter the file: one fails before the cut, the other in it.
  EXPECT_EQ(fake_.FileBytes("LOG"), "abc\x1a");
}

TEST_F(TextFileTest, ShortWriteIsFailure101) {
  faults_.FailAt(FaultPlatform::Op::kWrite, 0);  // stores half of what it is given
  TextFile file;
  file.CreateForWriting("OUT");
  // Eight bytes with the CR LF, fewer than the buffer holds, so nothing reaches the platform
  // before CloseFile. There a count of 4 instead of 8 is the failure, although the write itself
  // reported no error.
  file.WriteLine("abcdef");
  ExpectFailure(
      kFailureDiskWrite, [&] { file.CloseFile(); }, "short write");
}

TEST_F(TextFileTest, WriteFailsWhenTheBufferFills) {
  faults_.FailAt(FaultPlatform::Op::kWrite, ENOSPC);
  TextFile file;
  // With a buffer of 4, "abcd" fills it and the "e" forces it out, so the error surfaces inside
  // WriteText and not at the close.
  file.CreateForWriting("OUT", 4);
  ExpectFailure(
      kFailureDiskWrite, [&] { file.WriteText("abcdefgh"); }, "full disk");
}

TEST_F(TextFileTest, ReadErrorIsFailure162) {
  fake_.AddFile("F", "abc\r\n");
  faults_.FailAt(FaultPlatform::Op::kRead, EIO);
  TextFile file;
  // Opening reads no data, so the armed read error does not show until ReadLine first fills the
  // buffer.
  file.OpenForReading("F");
  ExpectFailure(
      kFailureGeneral, [&] { file.ReadLine(); }, "EIO");
}

TEST_F(TextFileTest, ErrnoOfAFailedOpenGivesTheFailureNumber) {
  struct Case {
    int error;
    int number;
  };
  const Case cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},    {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},    {EISDIR, 5},   {EROFS, 150},   {ENOSPC, 101},
#ifdef EDQUOT
      {EDQUOT, 101},
#endif
      {EIO, 162},    {ENOMEM, 203}, {EBADMSG, 162}, {EINVAL, 162},
  };
  // The file exists and can be read, so the failure number follows from the injected errno alone,
  // even for ENOENT.
  fake_.AddFile("F", "x");
  for (const Case& c : cases) {
    faults_.FailAt(FaultPlatform::Op::kOpen, c.error);
    TextFile file;
    ExpectFailure(
        c.number, [&] { file.OpenForReading("F"); }, "errno " + std::to_string(c.error));
  }
}

TEST_F(TextFileTest, InterruptStopsAtTheNextFileOperation) {
  fake_.AddFile("F", "x");
  // Set before the open, which looks for an interrupt as its first step; the stop therefore comes
  // before the file is touched.
  fake_.Interrupt();
  TextFile file;
  try {
    file.OpenForReading("F");
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, 255);
    // An interrupt is a stop but not a failure, so ExpectFailure does not fit and the exception is
    // caught here directly.
    EXPECT_FALSE(stop.is_failure);
  }
  EXPECT_EQ(fake_.console(), "^C\n");
}

// A directory counts as not existing, while a read-only or an empty file counts as existing.
TEST_F(TextFileTest, FileExistsAsksWhetherTheFileOpensForReading) {
  fake_.AddFile("RO", "x", /*read_only=*/true);
  fake_.AddFile("EMPTY", "");
  fake_.AddDirectory("DIR");
  EXPECT_TRUE(FileExists("RO"));
  EXPECT_TRUE(FileExists("EMPTY"));
  EXPECT_TRUE(FileExists(""));  // standard input
  EXPECT_FALSE(FileExists("DIR"));
  EXPECT_FALSE(FileExists("MISSING"));
  EXPECT_FALSE(FileExists("NODIR/F"));
  // The question must leave the file as it was, neither emptied nor created anew.
  EXPECT_EQ(fake_.FileBytes("RO"), "x");
}

TEST(FailureMessageTest, ShowsThreeDigitsAndAHexPlace) {
  const std::regex form(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  std::smatch match;
  // Kept in a named string because the match holds iterators into it, which must stay valid while
  // match[1] is read.
  const std::string two = FailureMessage(2, FailurePlace::kOpenForReading);
  ASSERT_TRUE(std::regex_match(two, match, form)) << two;
  EXPECT_EQ(match[1], "002");
  const std::string big = FailureMessage(213, FailurePlace::kListIndex);
  ASSERT_TRUE(std::regex_match(big, match, form)) << big;
  EXPECT_EQ(match[1], "213");
}

}  // namespace
}  // namespace mailsift

namespace mailsift {
namespace {

// Skipping must find exactly the lines that reading every line would find,
// positioned so that ReadLine then reads that line whole. Random texts over a
// small alphabet of the bytes that matter, through buffers of many sizes, on
// both scan paths.
TEST_F(TextFileTest, SkippingFindsTheLinesThatReadingFinds) {
  // CR and LF stand here twice to make line ends frequent. Ctrl-Z comes last so that the pick
  // below can leave it out by shortening the range by one.
  const std::string alphabet = "\r\n\r\nfFrRoOmM  x\x1a";
  // A fixed seed makes the same texts in every run, so the round named in a failure can be
  // reproduced.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // At most 89 pieces, each with no more than one line end, make at most 90 lines, which stays
    // below the 100 where ReadAll stops.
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
        // Ctrl-Z can be drawn in one round out of seven. Drawn everywhere, it would end most texts
        // early and leave little behind it to test.
        text += alphabet[next() % (round % 7 == 0 ? alphabet.size() : alphabet.size() - 1)];
      }
    }
    fake_.AddFile("T", text);
    const ScanPath path = kScanPaths[round % 3];
    ScopedScanPath scoped(path);
    std::vector<Text> wanted;
    for (const Text& line : ReadAll("T", 4096)) {
      // rfind from position 0 can match only at the very start, so this is a test for the prefix,
      // made after upper-casing as the skip does it.
      if (UpperCased(line).rfind("FROM ", 0) == 0) wanted.push_back(line);
    }
    // Sizes below the 5 bytes of the prefix force several refills before a line start can be
    // compared; 5, 6 and 7 lie at and just above it.
    for (const std::size_t size : {1u, 2u, 5u, 6u, 7u, 17u, 40u, 4096u}) {
      TextFile file;
      file.OpenForReading("T", size);
      std::vector<Text> found;
      while (file.SkipToLineStartingWith("FROM ") && found.size() < 1000) {
        // Reading the line is what moves on: the skip stops at its start, so a second skip without
        // this would find the same line again.
        found.push_back(file.ReadLine());
      }
      EXPECT_TRUE(file.AtEndOfFile());
      file.CloseFile();
      ASSERT_EQ(found, wanted) << "buffer of " << size << ", round " << round << ", "
                               << ScanPathName(path) << " path";
    }
  }
}

}  // namespace
}  // namespace mailsift

namespace mailsift {
namespace {

// A line that holds the marked pair within its kept bytes is always marked,
// through buffers of any size, on every path. A line read from a buffer that
// holds the whole file is marked only when it holds the pair or begins with
// its second byte (which may pair with the line end before it): the marks
// are few.
TEST_F(TextFileTest, MarksTheLinesThatHoldThePair) {
  const std::string alphabet = "\r\n\nOo::x-";
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const std::size_t length = next() % 200;
    for (std::size_t i = 0; i < length; ++i) {
      // About one piece in 50 is a run longer than the cut, so that a pair can also fall into the
      // part of a line that is dropped.
      text += next() % 50 == 0 ? std::string(260, 'y') : std::string(1, alphabet[next() % 8]);
    }
    fake_.AddFile("T", text);
    // The expected lines are read before the scan path is chosen and by a reader with no pair set,
    // so they do not depend on the marking under test.
    const std::vector<Text> lines = ReadAll("T", 4096);
    const ScanPath path = kScanPaths[round % 3];
    ScopedScanPath scoped(path);
    for (const std::size_t size : {1u, 3u, 64u, 100u, 4096u}) {
      TextFile file;
      file.OpenForReading("T", size);
      // This has to follow the open, which clears any pair set before.
      file.MarkPair('O', ':');
      for (const Text& expected : lines) {
        ASSERT_EQ(file.ReadLineView(), expected);
        // The upper-casing makes "o:" count as well, since the small form of a capital first byte
        // is part of the pair.
        const bool holds = UpperCased(expected).find("O:") != Text::npos;
        if (holds) {
          EXPECT_TRUE(file.line_may_hold_pair()) << expected << ", buffer of " << size;
        } else if (size == 4096 && text.size() < 4096 && expected.size() < 255 &&
                   (expected.empty() || expected[0] != ':')) {
          // Lines of 255 bytes are left out above because they may have been cut: with a buffer
          // that holds the whole text, the mark covers the line up to its real end, so a pair in
          // the dropped part can set it.
          EXPECT_FALSE(file.line_may_hold_pair()) << expected << ", buffer of " << size;
        }
      }
      EXPECT_TRUE(file.AtEndOfFile());
      file.CloseFile();
    }
  }
}

// Only bytes that open the file are passed, and only all of them, through a
// buffer of any size; the 255-byte cut counts from behind them.
TEST_F(TextFileTest, SkipIfStartsWithPassesOnlyTheWholeOpeningBytes) {
  // The three bytes of the UTF-8 byte-order mark.
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool skipped;
    std::vector<Text> lines;  // read after the skip
  };
  // A refused skip consumes nothing, so the partial marks come back as part of the first line.
  // After a doubled mark one is passed and the other is text. In the last case, counting the mark
  // towards the cut would keep just 252 of the 255 letters.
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
    // Sizes 1 and 2 cannot take in the three bytes with one read, so the skip has to gather them
    // over several refills before it compares.
    for (const std::size_t size : {1u, 2u, 3u, 4096u}) {
      TextFile file;
      file.OpenForReading("T", size);
      // Comes straight after the open, because the skip compares at the current reading position,
      // which is the file's start only until something is read.
      EXPECT_EQ(file.SkipIfStartsWith(mark), c.skipped) << c.text << ", buffer of " << size;
      std::vector<Text> lines;
      while (!file.AtEndOfFile()) lines.push_back(file.ReadLine());
      EXPECT_EQ(lines, c.lines) << c.text << ", buffer of " << size;
      file.CloseFile();
    }
  }
}

}  // namespace
}  // namespace mailsift
