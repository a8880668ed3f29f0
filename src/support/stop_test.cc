#include "support/stop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <string>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/text_writer.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

class FailureDiagnosticTest : public ::testing::Test {
 protected:
  FailureDiagnosticTest() { ResetConsole(); }

  // The stop that `action` ends in; a test failure when it does not stop.
  static RunStop StopOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const RunStop& stop) {
      return stop;
    }
    ADD_FAILURE() << "no stop";
    return RunStop{0, false, FailurePlace::kNone};
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

TEST_F(FailureDiagnosticTest, NamesTheOperationTheFileAndTheSystemsWords) {
  struct Case {
    RunStop stop;
    std::string line;
  };
  const Case cases[] = {
      {{5, true, FailurePlace::kOpenForAppending, "MAILSIFT.LOG", EACCES},
       "mailsift: cannot append to \"MAILSIFT.LOG\": Permission denied"},
      {{2, true, FailurePlace::kOpenForReading, "PW\\EXCEPT", ENOENT},
       "mailsift: cannot open \"PW\\EXCEPT\": No such file or directory"},
      {{3, true, FailurePlace::kCreateForWriting, "NODIR/LOG", ENOENT},
       "mailsift: cannot create \"NODIR/LOG\": No such file or directory"},
      {{162, true, FailurePlace::kReadLine, "SPOOL\\BOB", EIO},
       "mailsift: cannot read \"SPOOL\\BOB\": Input/output error"},
      {{5, true, FailurePlace::kDeleteFile, "SPOOL\\BOB", EACCES},
       "mailsift: cannot delete \"SPOOL\\BOB\": Permission denied"},
      {{162, true, FailurePlace::kCloseFile, "OUT\\$NDN0001", EIO},
       "mailsift: cannot close \"OUT\\$NDN0001\": Input/output error"},
      {{162, true, FailurePlace::kFlushFile, "OUT\\", EIO},
       "mailsift: cannot flush \"OUT\\\": Input/output error"},
      {{3, true, FailurePlace::kCreateNotice, "OUT\\$NDN0002", ENOTDIR},
       "mailsift: cannot create notice \"OUT\\$NDN0002\": Not a directory"},
      // The standard streams are named as such.
      {{101, true, FailurePlace::kWriteText, "", ENOSPC},
       "mailsift: cannot write to standard output: No space left on device"},
      {{162, true, FailurePlace::kReadLine, "", EIO},
       "mailsift: cannot read standard input: Input/output error"},
      // Without the system's words, the failure's own.
      {{101, true, FailurePlace::kWriteText, "LOG", 0},
       "mailsift: cannot write to \"LOG\": fewer bytes written than asked (disk full)"},
      {{5, true, FailurePlace::kCreateNotice}, "mailsift: cannot create notice: access denied"},
      {{104, true, FailurePlace::kReadLine}, "mailsift: cannot read: file not open for input"},
      // No file operation at all.
      {{203, true, FailurePlace::kMemory}, "mailsift: out of memory"},
      {{213, true, FailurePlace::kListIndex}, "mailsift: list position out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureDiagnostic(c.stop), c.line);
  }
}

// A failed file operation carries the name as the program spells it, with
// its backslashes, and the errno the system gave.
TEST_F(FailureDiagnosticTest, FailedFileOperationCarriesTheNameAndTheError) {
  fake_.AddFile("SPOOL/BOB", "From x\r\n");
  faults_.FailAt(Op::kRead, EIO);
  TextInput file;
  const RunStop stop = StopOf([&] {
    file.Open("SPOOL\\BOB");
    file.lines.ReadLine();
  });
  EXPECT_EQ(stop.exit_code, kFailureGeneral);
  EXPECT_EQ(stop.place, FailurePlace::kReadLine);
  EXPECT_EQ(stop.file, "SPOOL\\BOB");
  EXPECT_EQ(stop.system_error, EIO);

  const RunStop missing = StopOf([&] { file.Open("NODIR\\F"); });
  EXPECT_EQ(missing.exit_code, kFailurePathNotFound);
  EXPECT_EQ(FailureDiagnostic(missing),
            "mailsift: cannot open \"NODIR\\F\": No such file or directory");
}

// An operation that a stop signal cut short (EINTR) ends the run as that
// signal asks, not as a failure.
TEST_F(FailureDiagnosticTest, PendingStopSignalWinsOverTheFailureItCaused) {
  fake_.AddFile("F", "x");
  faults_.FailAt(Op::kRead, EINTR);
  faults_.before_operation = [&](Op op, const std::string&) {
    if (op == Op::kRead) fake_.Signal(StopSignal::kTerminate);
  };
  TextInput file;
  const RunStop stop = StopOf([&] {
    file.Open("F");
    file.lines.ReadLine();
  });
  EXPECT_EQ(stop.exit_code, 143);
  EXPECT_FALSE(stop.is_failure);
  EXPECT_TRUE(stop.signal);
}

// A write that a stop signal cut short: a file of whole records is cut back
// to its last whole one, then the run ends as the signal asks.
TEST_F(FailureDiagnosticTest, WriteCutShortByAStopSignalKeepsRecordsWhole) {
  fake_.AddFile("LOG", "old\r\n");
  TextWriter log;
  log.OpenForAppending("LOG", 128);
  log.KeepWritesWhole();
  log.WriteLine("a record");
  faults_.FailAt(Op::kWrite, 0);  // half of it stored
  faults_.before_operation = [&](Op op, const std::string&) {
    if (op == Op::kWrite) fake_.Signal(StopSignal::kHangUp);
  };
  const RunStop stop = StopOf([&] { log.Flush(); });
  EXPECT_EQ(stop.exit_code, 129);
  EXPECT_FALSE(stop.is_failure);
  EXPECT_EQ(fake_.FileBytes("LOG"), "old\r\n");
}

TEST(FailureMessageTest, ShowsThreeDigitsAndAHexPlace) {
  const std::regex form(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  std::smatch match;
  const std::string two = FailureMessage(2, FailurePlace::kOpenForReading);
  ASSERT_TRUE(std::regex_match(two, match, form)) << two;
  EXPECT_EQ(match[1], "002");
  const std::string big = FailureMessage(213, FailurePlace::kListIndex);
  ASSERT_TRUE(std::regex_match(big, match, form)) << big;
  EXPECT_EQ(match[1], "213");
}

}  // namespace
}  // namespace mailsift
