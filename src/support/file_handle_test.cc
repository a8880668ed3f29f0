/*
 * Checks how opening, closing, deleting and looking for files turn into stops of the run. The
 * fixture stacks a fault injector on a fake file system and installs the pair as the current
 * platform, which is how the code under test reaches them. A test puts its files into the fake,
 * arms an error or an interrupt where it needs one, then acts and compares the number of the stop.
 * Several go on to check that the handle stayed closed or that the files are unchanged.
 */
#include "support/file_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

class FileHandleTest : public ::testing::Test {
 protected:
  FileHandleTest() { ResetConsole(); }

  // Members are built in this order and destroyed in reverse: the injector wraps the fake, and the
  // scope that installs it goes first, while both still exist.
  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

void ExpectFailure(int number, const std::function<void()>& action, const std::string& what) {
  testing::ExpectStop(number, /*is_failure=*/true, action, what);
}

TEST_F(FileHandleTest, FailuresStopWithTheirNumbers) {
  fake_.AddFile("RO", "x\r\n", /*read_only=*/true);
  fake_.AddFile("PLAIN", "x\r\n");
  fake_.AddFile("GONE", "x\r\n");
  fake_.AddDirectory("DIR");
  struct Case {
    int number;
    const char* what;
    std::function<void(FileHandle&)> action;
  };
  // As a constant expression it can be used in the lambdas below without a capture.
  constexpr FailurePlace kPlace = FailurePlace::kOpenForReading;
  const Case cases[] = {
      {2, "read a missing file", [](FileHandle& f) { f.Open("MISSING", OpenMode::kRead, kPlace); }},
      {2, "write a missing file",
       [](FileHandle& f) { f.Open("MISSING", OpenMode::kReadWrite, kPlace); }},
      {2, "delete a file already deleted",
       [](FileHandle&) {
         // The first call finds the file and removes it; the second gets ENOENT, which gives 2.
         DeleteNamedFile("GONE", FailurePlace::kDeleteFile);
         DeleteNamedFile("GONE", FailurePlace::kDeleteFile);
       }},
      {3, "read in a missing directory",
       [](FileHandle& f) { f.Open("NODIR/F", OpenMode::kRead, kPlace); }},
      {3, "create in a missing directory",
       [](FileHandle& f) { f.Open("NODIR/F", OpenMode::kCreate, kPlace); }},
      {3, "backslash path in a missing directory",
       [](FileHandle& f) { f.Open("NODIR\\F", OpenMode::kRead, kPlace); }},
      {5, "create over a read-only file",
       [](FileHandle& f) { f.Open("RO", OpenMode::kCreate, kPlace); }},
      {5, "write a read-only file",
       [](FileHandle& f) { f.Open("RO", OpenMode::kReadWrite, kPlace); }},
      {5, "delete a read-only file",
       [](FileHandle&) { DeleteNamedFile("RO", FailurePlace::kDeleteFile); }},
      {5, "read a directory", [](FileHandle& f) { f.Open("DIR", OpenMode::kRead, kPlace); }},
      {5, "create over a directory",
       [](FileHandle& f) { f.Open("DIR", OpenMode::kCreate, kPlace); }},
      {5, "delete a directory",
       [](FileHandle&) { DeleteNamedFile("DIR", FailurePlace::kDeleteFile); }},
      {103, "close a file never opened", [](FileHandle& f) { f.Close(); }},
      {103, "close twice",
       [](FileHandle& f) {
         f.Open("PLAIN", OpenMode::kRead, kPlace);
         f.Close();
         // The first close succeeded and left the file not open, so this one gives 103.
         f.Close();
       }},
  };
  for (const Case& c : cases) {
    // A new handle for each case keeps one case's state out of the next.
    FileHandle file;
    ExpectFailure(
        c.number, [&] { c.action(file); }, c.what);
    EXPECT_FALSE(file.is_open()) << c.what;
  }
  // Nothing above changed the files it failed on.
  EXPECT_EQ(fake_.FileBytes("RO"), "x\r\n");
  EXPECT_TRUE(fake_.Exists("DIR"));
}

TEST_F(FileHandleTest, GoneOrTakenNamesAreNoFailure) {
  fake_.AddFile("TAKEN", "x");
  fake_.AddDirectory("DIR");
  FileHandle file;
  EXPECT_FALSE(file.OpenUnlessAbsent("GONE", OpenMode::kRead, FailurePlace::kOpenForReading));
  EXPECT_FALSE(
      file.OpenUnlessAbsent("TAKEN", OpenMode::kCreateExclusive, FailurePlace::kCreateNotice));
  // Both refusals left it closed, so the same object can serve for the next open.
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(
      file.OpenUnlessAbsent("NEW", OpenMode::kCreateExclusive, FailurePlace::kCreateNotice));
  file.Close();
  EXPECT_TRUE(fake_.Exists("NEW"));
  // DIR exists, so its name is not absent, and the refusal to open a directory stops the run with
  // 5 instead of returning false.
  ExpectFailure(
      5, [&] { file.OpenUnlessAbsent("DIR", OpenMode::kRead, FailurePlace::kOpenForReading); },
      "any other failure stops");
}

TEST_F(FileHandleTest, ErrnoOfAFailedOpenGivesTheFailureNumber) {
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
  fake_.AddFile("F", "x");
  for (const Case& c : cases) {
    // F exists and the error is armed anew for each case, so the number can come only from that
    // error: EMFILE, for one, gives 4.
    faults_.FailAt(FaultPlatform::Op::kOpen, c.error);
    FileHandle file;
    ExpectFailure(
        c.number, [&] { file.Open("F", OpenMode::kRead, FailurePlace::kOpenForReading); },
        "errno " + std::to_string(c.error));
  }
}

TEST_F(FileHandleTest, InterruptStopsAtTheNextOpen) {
  fake_.AddFile("F", "x");
  // F is there and no fault is armed, so only the interrupt can stop the open. That stop has exit
  // code 255 and is not a failure.
  fake_.Interrupt();
  FileHandle file;
  testing::ExpectStop(255, /*is_failure=*/false,
                      [&] { file.Open("F", OpenMode::kRead, FailurePlace::kOpenForReading); });
  EXPECT_FALSE(file.is_open());
}

TEST_F(FileHandleTest, FileExistsAsksWhetherTheFileOpensForReading) {
  fake_.AddFile("RO", "x", /*read_only=*/true);
  fake_.AddFile("EMPTY", "");
  fake_.AddDirectory("DIR");
  EXPECT_TRUE(FileExists("RO"));
  EXPECT_TRUE(FileExists("EMPTY"));
  EXPECT_TRUE(FileExists(""));  // standard input
  // A directory has the name but does not open as a file, so the answer is no.
  EXPECT_FALSE(FileExists("DIR"));
  EXPECT_FALSE(FileExists("MISSING"));
  // Open would stop with 3 for this name; here a missing directory is simply a no.
  EXPECT_FALSE(FileExists("NODIR/F"));
  EXPECT_EQ(fake_.FileBytes("RO"), "x");
}

}  // namespace
}  // namespace mailsift
