/*
 * Runs TextWriter against an in-memory platform and checks the bytes that reach the file or
 * standard output, or the number a failure stops with. Calls pass through a fault layer that can
 * make a chosen operation fail, so disk errors come up without a disk. Buffer sizes are picked to
 * decide where a write happens: 128 bytes hold a short line until Close, 4 bytes overflow inside
 * WriteText. Bytes are compared after Close, since the destructor drops what is still buffered.
 */
#include "support/text_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

class TextWriterTest : public ::testing::Test {
 protected:
  TextWriterTest() { ResetConsole(); }

  // Opens `path` for appending, writes one line and closes it.
  void AppendLine(const std::string& path, const std::string& line) {
    // Close is needed here: without it the line would stay in the buffer and be lost when `file`
    // goes out of scope.
    TextWriter file;
    file.OpenForAppending(path, 128);
    file.WriteLine(line);
    file.Close();
  }

  // The order of these three matters: `faults_` refers to `fake_` and `scoped_` to `faults_`, so
  // each is built after what it uses and destroyed before it.
  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

void ExpectFailure(int number, const std::function<void()>& action, const std::string& what) {
  testing::ExpectStop(number, /*is_failure=*/true, action, what);
}

// Only the run of Ctrl-Z bytes that closes the file is cut off, however
// long; a Ctrl-Z with anything behind it stays.
TEST_F(TextWriterTest, AppendingCutsTheClosingRunOfCtrlZ) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string kept;  // what stays of the file before the new line
  };
  const std::string a100(100, 'a');
  const std::string b100(100, 'b');
  // The literals with text after the mark are split because a hex escape takes every hex digit
  // that follows: "\x1acd" would be one escape, not Ctrl-Z and "cd". The case with marks inside is
  // 204 bytes long, so its inner mark at offset 100 lies within the last 128 bytes, yet 201 bytes
  // must stay.
  const Case cases[] = {
      {"no mark", "abc\r\n", "abc\r\n"},
      {"empty file", "", ""},
      {"mark as last byte", "abc\r\n\x1a", "abc\r\n"},
      {"mark inside a short file",
       "ab\x1a"
       "cd",
       "ab\x1a"
       "cd"},
      {"marks inside, then a closing run", a100 + "\x1a" + b100 + "\x1a\x1a\x1a",
       a100 + "\x1a" + b100},
      {"closing run longer than 128 bytes", a100 + std::string(300, '\x1a'), a100},
      {"closing run of many blocks", "x\r\n" + std::string(9000, '\x1a'), "x\r\n"},
      {"nothing but marks", "\x1a\x1a", ""},
  };
  for (const Case& c : cases) {
    fake_.AddFile("LOG", c.bytes);
    AppendLine("LOG", "new");
    EXPECT_EQ(fake_.FileBytes("LOG"), c.kept + "new\r\n") << c.what;
  }
}

TEST_F(TextWriterTest, WritesLinesEndingInCrLf) {
  fake_.AddFile("OUT", "old contents that go away");
  TextWriter file;
  file.Create("OUT", 128);
  file.WriteText("a");
  file.WriteLine("b");
  file.WriteLine();
  // With the 5 bytes before it, this 302-byte line makes 307 in all, more than two buffers of 128.
  file.WriteLine(std::string(300, 'x'));  // more than one buffer
  file.Close();
  EXPECT_EQ(fake_.FileBytes("OUT"), "ab\r\n\r\n" + std::string(300, 'x') + "\r\n");
}

TEST_F(TextWriterTest, EmptyNameWritesStandardOutput) {
  TextWriter file;
  file.OpenForAppending("", 128);
  file.WriteLine("record");
  file.Close();
  EXPECT_EQ(fake_.standard_output(), "record\r\n");
}

TEST_F(TextWriterTest, FailuresStopWithTheirNumbers) {
  fake_.AddFile("RO", "x\r\n", /*read_only=*/true);
  fake_.AddDirectory("DIR");
  struct Case {
    int number;
    const char* what;
    std::function<void(TextWriter&)> action;
  };
  const Case cases[] = {
      {2, "append to a missing file", [](TextWriter& f) { f.OpenForAppending("MISSING", 128); }},
      {3, "create in a missing directory", [](TextWriter& f) { f.Create("NODIR/F", 128); }},
      {5, "create over a read-only file", [](TextWriter& f) { f.Create("RO", 128); }},
      {5, "append to a read-only file", [](TextWriter& f) { f.OpenForAppending("RO", 128); }},
      {5, "append to a directory", [](TextWriter& f) { f.OpenForAppending("DIR", 128); }},
      {103, "close a file never opened", [](TextWriter& f) { f.Close(); }},
      {105, "write a closed file", [](TextWriter& f) { f.WriteLine("x"); }},
  };
  for (const Case& c : cases) {
    // A new writer for each case, as the numbers 103 and 105 depend on a file that was never
    // opened.
    TextWriter file;
    ExpectFailure(
        c.number, [&] { c.action(file); }, c.what);
    EXPECT_FALSE(file.is_open()) << c.what;
  }
  // Neither the refused Create nor the refused append may have emptied or changed the file.
  EXPECT_EQ(fake_.FileBytes("RO"), "x\r\n");
}

TEST_F(TextWriterTest, FailedEndOfFileMarkLeavesTheFileClosed) {
  fake_.AddFile("LOG", "abc\x1a");
  // Cutting the mark off takes a read to find it and a truncation to remove it; each is made to
  // fail in turn.
  for (const FaultPlatform::Op op : {FaultPlatform::Op::kRead, FaultPlatform::Op::kTruncate}) {
    faults_.FailAt(op, EIO);
    TextWriter file;
    ExpectFailure(
        kFailureGeneral, [&] { file.OpenForAppending("LOG", 128); }, "tail");
    EXPECT_FALSE(file.is_open());
    // Number 105 shows that the writer counts as not open, so no text can land behind a mark that
    // is still there.
    ExpectFailure(
        105, [&] { file.WriteText("x"); }, "write after a failed open");
  }
  EXPECT_EQ(fake_.FileBytes("LOG"), "abc\x1a");
}

TEST_F(TextWriterTest, ShortWriteIsFailure101) {
  faults_.FailAt(FaultPlatform::Op::kWrite, 0);  // stores half of what it is given
  TextWriter file;
  file.Create("OUT", 128);
  // These 8 bytes fit in the buffer, so nothing is written yet and the short write shows up in
  // Close.
  file.WriteLine("abcdef");
  ExpectFailure(
      kFailureDiskWrite, [&] { file.Close(); }, "short write");
}

TEST_F(TextWriterTest, WriteFailsWhenTheBufferFills) {
  faults_.FailAt(FaultPlatform::Op::kWrite, ENOSPC);
  TextWriter file;
  // Eight bytes cannot fit in a buffer of 4, so WriteText itself has to write and meets the error
  // before any Close.
  file.Create("OUT", 4);
  ExpectFailure(
      kFailureDiskWrite, [&] { file.WriteText("abcdefgh"); }, "full disk");
}

}  // namespace
}  // namespace mailsift
