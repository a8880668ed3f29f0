// The test platforms themselves: what the fault wrapper counts and fails, on
// the in-memory platform and on the real one, and what the in-memory
// platform records.
#include "support/testing/fault_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/testing/fake_platform.h"
#include "support/testing/system_platform.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;
using Op = FaultPlatform::Op;

// The defaulted comparison covers both fields, so comparing two vectors of these checks the kinds,
// the paths and their order in one step.
struct Seen {
  Op op;
  std::string path;
  bool operator==(const Seen&) const = default;
};

// Every operation the wrapper counts, and in what order: standard streams,
// and looks pass uncounted.
TEST(FaultPlatformTest, CountsEachFileOperationWithItsPath) {
  FakePlatform fake;
  fake.AddFile("A", "abc");
  fake.AddDirectory("OUT");
  FaultPlatform faults(fake);
  std::vector<Seen> seen;
  // The callback runs for counted operations only, so a call missing from the list is one the
  // wrapper passed through without counting.
  faults.before_operation = [&](Op op, const std::string& path) { seen.push_back({op, path}); };

  int error = 0;
  char data[4];
  FileStatus status;
  std::vector<std::string> names;
  // The calls below that take this handle are still expected under the path "A", so the wrapper
  // has to remember which path each handle was opened with.
  const int a = faults.Open("A", OpenMode::kReadWrite, &error);
  ASSERT_GE(a, 0);
  faults.Read(a, data, 1, &error);
  faults.ReadAt(a, 1, data, 2, &error);
  faults.StatHandle(a, &status, &error);
  // "abc" is cut to "ab" here, and the write that follows lands at the new end, which gives the
  // "abde" checked below through the link.
  faults.Truncate(a, 2, &error);
  faults.Write(a, "de", 2, &error);
  faults.Sync(a, &error);
  faults.Close(a, &error);
  faults.Stat("A", &status, &error);
  faults.Link("A", "OUT/B", &error);
  faults.SyncDirectory("OUT/", &error);
  faults.ListDirectory("OUT", &names, &error);
  faults.CheckRemovable("OUT/B", &error);
  faults.Remove("A", &error);
  faults.Write(kStandardOutput, "x", 1, &error);
  faults.Read(kStandardInput, data, 1, &error);
  faults.Sync(kStandardOutput, &error);

  // Of the 17 calls, 12 are listed: the two looks and the three on standard streams are missing.
  // ReadAt counts as a read and SyncDirectory as a sync, and a link is listed under its new name,
  // not its source.
  const std::vector<Seen> expected = {
      {Op::kOpen, "A"},
      {Op::kRead, "A"},
      {Op::kRead, "A"},
      {Op::kTruncate, "A"},
      {Op::kWrite, "A"},
      {Op::kSync, "A"},
      {Op::kClose, "A"},
      {Op::kLink, "OUT/B"},
      {Op::kSync, "OUT/"},
      {Op::kListDirectory, "OUT"},
      {Op::kCheckRemovable, "OUT/B"},
      {Op::kRemove, "A"},
  };
  EXPECT_TRUE(seen == expected) << seen.size() << " operations seen";
  EXPECT_EQ(faults.operation_count(), static_cast<int>(expected.size()));
  // The link keeps the bytes reachable after "A" is removed.
  EXPECT_EQ(fake.FileBytes("OUT/B"), "abde");
  EXPECT_EQ(fake.standard_output(), "x");
}

// Each case arms one fault on a fresh platform, then opens A, B, A, B and notes the index of the
// open that failed.
TEST(FaultPlatformTest, FailsTheChosenOperationOnly) {
  struct Case {
    const char* what;
    std::function<void(FaultPlatform&)> arm;
    int failing;  // which of the four opens below fails, or -1
  };
  // The number after the error tells how many matching operations to let pass first, and the path
  // narrows the match. With 1 and "B", the opens at indexes 1 and 3 match, the first passes and
  // index 3 fails. FailOperation counts operations of every kind from zero.
  const Case cases[] = {
      {"the first open", [](FaultPlatform& f) { f.FailAt(Op::kOpen, EACCES); }, 0},
      {"the second open", [](FaultPlatform& f) { f.FailAt(Op::kOpen, EACCES, 1); }, 1},
      {"the second open of a B", [](FaultPlatform& f) { f.FailAt(Op::kOpen, EACCES, 1, "B"); }, 3},
      {"operation 2", [](FaultPlatform& f) { f.FailOperation(2, EACCES); }, 2},
      {"another kind", [](FaultPlatform& f) { f.FailAt(Op::kRemove, EACCES); }, -1},
      {"a path never opened", [](FaultPlatform& f) { f.FailAt(Op::kOpen, EACCES, 0, "C"); }, -1},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.AddFile("A", "");
    fake.AddFile("B", "");
    FaultPlatform faults(fake);
    c.arm(faults);
    int failed = -1;
    int i = 0;
    for (const char* path : {"A", "B", "A", "B"}) {
      int error = 0;
      // The handles are not closed in the loop: a close is counted too, and would make operation 2
      // something other than the third open.
      const int handle = faults.Open(path, OpenMode::kRead, &error);
      if (handle < 0) {
        EXPECT_EQ(error, EACCES) << c.what;
        EXPECT_EQ(failed, -1) << c.what << ": a fault fails once";
        failed = i;
      }
      ++i;
    }
    EXPECT_EQ(failed, c.failing) << c.what;
  }
}

// The same wrapper on the real file system, in a scratch directory.
class FaultPlatformOnDiskTest : public ::testing::Test {
 protected:
  FaultPlatformOnDiskTest() : real_(NewSystemPlatform()), faults_(*real_) {
    // The random suffix keeps test processes that run at the same time out of each other's
    // directory.
    root_ =
        fs::temp_directory_path() / ("mailsift-faults-" + std::to_string(std::random_device{}()));
    fs::create_directory(root_);
  }
  ~FaultPlatformOnDiskTest() override {
    // The overload with an error code reports a failed cleanup without throwing, which would end
    // the process if it left a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are initialised in the order declared, so this one must stay above the wrapper that is
  // built on it.
  std::unique_ptr<Platform> real_;
  FaultPlatform faults_;
  fs::path root_;
};

TEST_F(FaultPlatformOnDiskTest, ShortWriteStoresHalfAndFailedCloseStillCloses) {
  // Error 0 on a write means a short write, not a failure: 3 of the 6 bytes are stored and 3 is
  // returned. The fault is then used up, so "gh" goes in whole after "abc".
  faults_.FailAt(Op::kWrite, 0);
  faults_.FailAt(Op::kClose, EIO);
  int error = 0;
  const int handle = faults_.Open(Path("F"), OpenMode::kCreate, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(faults_.Write(handle, "abcdef", 6, &error), 3);
  EXPECT_EQ(faults_.Write(handle, "gh", 2, &error), 2);
  EXPECT_FALSE(faults_.Close(handle, &error));
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(Bytes("F"), "abcgh");
  // The handle is gone: closing it again is refused by the system itself.
  EXPECT_FALSE(real_->Close(handle, &error));
  EXPECT_EQ(error, EBADF);
}

TEST_F(FaultPlatformOnDiskTest, FailedRemovalAndLinkLeaveTheDiskAsItWas) {
  // The temporary stream is destroyed at the end of this statement, so the bytes are on file
  // before the first faulty call.
  std::ofstream(Path("F"), std::ios::binary) << "kept";
  // Both faults are armed at once; each waits for its own kind of operation.
  faults_.FailAt(Op::kRemove, EIO);
  faults_.FailAt(Op::kLink, ENOSPC);
  int error = 0;
  EXPECT_FALSE(faults_.Remove(Path("F"), &error));
  EXPECT_EQ(error, EIO);
  EXPECT_FALSE(faults_.Link(Path("F"), Path("G"), &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(Bytes("F"), "kept");
  EXPECT_FALSE(fs::exists(Path("G")));
  // With both faults spent, the same calls go through, and the bytes survive under the second
  // name.
  EXPECT_TRUE(faults_.Link(Path("F"), Path("G"), &error));
  EXPECT_TRUE(faults_.Remove(Path("F"), &error));
  EXPECT_EQ(Bytes("G"), "kept");
}

TEST(FakePlatformTest, RecordsWhatWasReadCreatedLinkedAndRemoved) {
  FakePlatform fake;
  fake.AddFile("IN", "x");
  fake.AddFile("OLD", "y");
  int error = 0;
  // "./NEW" is recorded as "NEW", and opening the existing "OLD" with kCreate empties it and
  // counts as a creation. Opening "IN" again for reading and writing adds no second entry to the
  // files read.
  for (const auto& [path, mode] :
       std::vector<std::pair<std::string, OpenMode>>{{"IN", OpenMode::kRead},
                                                     {"./NEW", OpenMode::kCreateExclusive},
                                                     {"OLD", OpenMode::kCreate},
                                                     {"IN", OpenMode::kReadWrite},
                                                     {"MISSING", OpenMode::kRead}}) {
    const int handle = fake.Open(path, mode, &error);
    if (handle >= 0) fake.Close(handle, &error);
  }
  fake.Link("NEW", "LINKED", &error);
  // Calls on a missing file fail and must leave no trace in the records.
  fake.Link("MISSING", "NOT-LINKED", &error);
  fake.Remove("IN", &error);
  fake.Remove("MISSING", &error);
  EXPECT_EQ(fake.files_read(), std::vector<std::string>{"IN"});
  EXPECT_EQ(fake.files_created(), (std::vector<std::string>{"NEW", "OLD"}));
  EXPECT_EQ(fake.files_linked(), std::vector<std::string>{"LINKED"});
  EXPECT_EQ(fake.files_removed(), std::vector<std::string>{"IN"});
  EXPECT_EQ(fake.FileBytes("OLD"), "");
}

TEST(FakePlatformTest, FailedStatOfANameUntilCleared) {
  FakePlatform fake;
  fake.AddFile("DIR/F", "abc");
  FileStatus status;
  int error = 0;
  // Unlike a fault of the wrapper, this one does not wear off after one call: it holds for the
  // name, however spelled, until it is set to 0.
  fake.FailStat("DIR/F", EIO);
  EXPECT_FALSE(fake.Stat("DIR/F", &status, &error));
  EXPECT_EQ(error, EIO);
  EXPECT_FALSE(fake.Stat("./DIR/F", &status, &error));
  // The directory exists only because a file was added below it, and the failure set for that file
  // does not spread to it.
  EXPECT_TRUE(fake.Stat("DIR", &status, &error));
  EXPECT_EQ(status.kind, FileKind::kDirectory);
  // An open file can still be looked at.
  const int handle = fake.Open("DIR/F", OpenMode::kRead, &error);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(fake.StatHandle(handle, &status, &error));
  EXPECT_EQ(status.size, 3);
  fake.Close(handle, &error);
  fake.FailStat("DIR/F", 0);
  EXPECT_TRUE(fake.Stat("DIR/F", &status, &error));
  EXPECT_EQ(status.kind, FileKind::kRegular);
}

}  // namespace
}  // namespace mailsift
