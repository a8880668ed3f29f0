/*
 * Checks the name operations against a fake file system with injected errors, and one lookup
 * against a real directory on disk. The tests name files with backslashes as well as slashes while
 * the fake is asked with slashes, so the conversion to native names is exercised along the way.
 * Results meant for the caller are compared directly; stops of the run are caught and compared by
 * their whole message, which holds both the failure number and the place. Many tests then look at
 * the files again, to show that a refused or failed step changed nothing.
 */
#include "support/file_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/platform_posix.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

// Runs `step`, which must stop the run with the failure message `message`.
void ExpectFailure(const std::function<void()>& step, const std::string& message) {
  // ADD_FAILURE records the failure without throwing, so a step that returns normally is reported
  // once and the test goes on. A different exception type is not caught here.
  try {
    step();
    ADD_FAILURE() << "no stop; expected " << message;
  } catch (const RunStop& stop) {
    EXPECT_TRUE(stop.is_failure);
    EXPECT_EQ(FailureMessage(stop.exit_code, stop.place), message);
  }
}

// POSIX systems take a backslash for "/"; Windows keeps the name as it is
// spelt and takes either for a separator.
TEST(PathTest, SplitsANativePathAfterItsLastSeparator) {
  struct Case {
    const char* name;
    const char* directory;  // as the name spells it
    const char* file;
  };
  const Case cases[] = {
      {"OUT\\$NDN0001", "OUT\\", "$NDN0001"},
      {"A\\B/C", "A\\B/", "C"},
      {"A/B\\C", "A/B\\", "C"},
      {"LOG", "", "LOG"},
      {"OUT\\", "OUT\\", ""},
      {"\\ROOT", "\\", "ROOT"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The table holds the directory as the name spells it. On POSIX systems the expected value is
    // converted too: "A\B/C" has to split into "A/B/" and "C".
    std::string directory = c.directory;
#ifndef _WIN32
    std::replace(directory.begin(), directory.end(), '\\', '/');
#endif
    const PathParts parts = SplitPath(NativePath(c.name));
    EXPECT_EQ(parts.directory, directory) << "name: " << c.name;
    EXPECT_EQ(parts.name, c.file) << "name: " << c.name;
    // The two parts joined give the native name again, so the split loses no character.
    EXPECT_EQ(NativePath(c.name), directory + c.file) << "name: " << c.name;
  }
  EXPECT_EQ(DirectoryOf("\\UUPLUS\\LIB\\ALIASES"), NativePath("\\UUPLUS\\LIB\\"));
  // A bare file name has no directory part, which stands for the current directory.
  EXPECT_EQ(DirectoryOf("ALIASES"), ".");
}

class FileNamesTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so both platform layers exist before the
  // scope installs them, and this body fills the fake last.
  FileNamesTest() : scoped_(faults_) {
    fake_.AddDirectory("OUT");
    fake_.AddFile("OUT/FILE", "bytes");
    fake_.AddFile("OUT/RO", "kept", /*read_only=*/true);
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_;
};

TEST_F(FileNamesTest, OnlyAMissingNameIsFree) {
  constexpr FailurePlace kPlace = FailurePlace::kCreateNotice;
  EXPECT_EQ(LookUpName("OUT\\MISSING", kPlace), NameUse::kFree);
  // The missing directory gives ENOENT just as a missing file does, so the name counts as free.
  EXPECT_EQ(LookUpName("NODIR/MISSING", kPlace), NameUse::kFree);
  EXPECT_EQ(LookUpName("OUT\\FILE", kPlace), NameUse::kTaken);
  // A directory holds its name as firmly as a file does.
  EXPECT_EQ(LookUpName("OUT", kPlace), NameUse::kTaken);
  EXPECT_TRUE(NameStatus("OUT\\FILE").has_value());
  EXPECT_FALSE(NameStatus("OUT\\MISSING").has_value());
}

// Neither free nor taken: the run stops with that failure's number rather
// than take the name, or pass it over, on a guess.
TEST_F(FileNamesTest, ALookThatFailsOtherwiseStopsTheRun) {
  struct Case {
    int error;
    const char* message;
  };
  const Case cases[] = {
      {ENOTDIR, "Runtime error 003 at 0001:01F0.\r\n"},
      {EACCES, "Runtime error 005 at 0001:01F0.\r\n"},
      {EIO, "Runtime error 162 at 0001:01F0.\r\n"},
  };
  for (const Case& c : cases) {
    // Armed under the slash spelling while the lookup uses a backslash, so the error is met only
    // if the name was converted.
    fake_.FailStat("OUT/$NDN0001", c.error);
    ExpectFailure([] { LookUpName("OUT\\$NDN0001", FailurePlace::kCreateNotice); }, c.message);
  }
}

TEST_F(FileNamesTest, SameFileSinceSeesEveryChange) {
  // The fixture made this file, so the optional holds a value and can be dereferenced.
  const FileStatus before = *NameStatus("OUT/FILE");
  EXPECT_TRUE(SameFileSince(before, "OUT\\FILE"));
  struct Case {
    const char* label;
    std::function<void(FakePlatform&)> change;
  };
  // The first change takes the size from 5 bytes to 14. The second keeps it at 5, so the
  // comparison of size alone would miss it. The third leaves nothing to look at, which counts as
  // changed.
  const Case cases[] = {
      {"grown", [](FakePlatform& fake) { fake.AddFile("OUT/FILE", "bytes and more"); }},
      {"rewritten, same size", [](FakePlatform& fake) { fake.AddFile("OUT/FILE", "BYTES"); }},
      {"removed",
       [](FakePlatform& fake) {
         int error = 0;
         fake.Remove("OUT/FILE", &error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own fake, installed over the fixture's until the end of the pass, so one
    // change cannot hide the next.
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    fake.AddDirectory("OUT");
    fake.AddFile("OUT/FILE", "bytes");
    const FileStatus opened = *NameStatus("OUT/FILE");
    c.change(fake);
    EXPECT_FALSE(SameFileSince(opened, "OUT/FILE"));
  }
}

TEST_F(FileNamesTest, RemoveNameSaysNothingOfAFailure) {
  // Three outcomes behind the same silence: a file removed, a name that was missing, and a
  // read-only file that is refused and keeps its bytes.
  RemoveName("OUT\\FILE");
  RemoveName("OUT\\MISSING");
  RemoveName("OUT\\RO");
  EXPECT_FALSE(fake_.Exists("OUT/FILE"));
  EXPECT_EQ(fake_.FileBytes("OUT/RO"), "kept");
}

TEST_F(FileNamesTest, LinkIntoPlaceTellsATakenNameFromMissingLinks) {
  EXPECT_EQ(LinkIntoPlace("OUT\\FILE", "OUT\\NEW", FailurePlace::kCreateNotice),
            PlaceResult::kPlaced);
  EXPECT_EQ(fake_.FileBytes("OUT/NEW"), "bytes");
  EXPECT_EQ(LinkIntoPlace("OUT\\FILE", "OUT\\RO", FailurePlace::kCreateNotice),
            PlaceResult::kNameTaken);
  EXPECT_EQ(fake_.FileBytes("OUT/RO"), "kept");

  // Both errors that stand for missing links are tried: EOPNOTSUPP is injected here, and EPERM
  // comes from the fake below.
  faults_.FailAt(Op::kLink, EOPNOTSUPP);
  EXPECT_EQ(LinkIntoPlace("OUT/FILE", "OUT/OTHER", FailurePlace::kCreateNotice),
            PlaceResult::kUnsupported);
  fake_.set_links_supported(false);  // EPERM
  EXPECT_EQ(LinkIntoPlace("OUT/FILE", "OUT/OTHER", FailurePlace::kCreateNotice),
            PlaceResult::kUnsupported);
  EXPECT_FALSE(fake_.Exists("OUT/OTHER"));
}

TEST_F(FileNamesTest, AnyOtherLinkFailureStopsTheRunAtThePlaceGiven) {
  faults_.FailAt(Op::kLink, EIO);
  ExpectFailure([] { LinkIntoPlace("OUT/FILE", "OUT/NEW", FailurePlace::kCreateNotice); },
                "Runtime error 162 at 0001:01F0.\r\n");
  // The injected EIO was used up by the link before, so this stop comes from the missing directory
  // itself and has number 3, not 162.
  ExpectFailure([] { LinkIntoPlace("OUT/FILE", "NODIR/NEW", FailurePlace::kCreateNotice); },
                "Runtime error 003 at 0001:01F0.\r\n");
  faults_.FailAt(Op::kLink, ENOSPC);
  ExpectFailure([] { LinkIntoPlace("OUT/FILE", "OUT/NEW", FailurePlace::kCreateNotice); },
                "Runtime error 101 at 0001:01F0.\r\n");
  EXPECT_FALSE(fake_.Exists("OUT/NEW"));
}

TEST_F(FileNamesTest, SyncDirectoryOfSyncsTheDirectoryAPathNames) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // The last separator decides. "OUT\" and "OUT\$NDN0001" both mean the directory OUT, while "OUT"
  // without a separator is a name in the current directory and gives ".".
  const Case cases[] = {
      {"OUT\\", "OUT/"}, {"OUT\\$NDN0001", "OUT/"}, {"A\\B/", "A/B/"}, {"OUT", "."}, {"", "."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> synced;
    faults_.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kSync) synced.push_back(path);
    };
    SyncDirectoryOf(c.path);
    // Comparing the whole list also shows that there was exactly one sync.
    EXPECT_EQ(synced, std::vector<std::string>{c.directory}) << "path: " << c.path;
  }
  // The hook refers to a vector that ended with the last pass of the loop, so it has to be cleared
  // before another operation runs.
  faults_.before_operation = nullptr;
}

TEST_F(FileNamesTest, SyncDirectoryOfToleratesOnlyAFileSystemThatCannotSync) {
  // EINVAL is let pass, so this call has to return; the same call with EIO has to stop at the
  // place of a flush.
  faults_.FailAt(Op::kSync, EINVAL);
  SyncDirectoryOf("OUT\\");
  faults_.FailAt(Op::kSync, EIO);
  ExpectFailure([] { SyncDirectoryOf("OUT\\"); }, "Runtime error 162 at 0001:01DC.\r\n");
}

TEST_F(FileNamesTest, RenameIntoPlaceNeverReplacesAName) {
  // The taken name is tried first, while OUT/FILE still exists to be renamed; the second rename
  // then shows that the refusal left it there.
  EXPECT_EQ(RenameIntoPlace("OUT\\FILE", "OUT\\RO", FailurePlace::kCreateNotice),
            PlaceResult::kNameTaken);
  EXPECT_EQ(fake_.FileBytes("OUT/RO"), "kept");
  EXPECT_EQ(RenameIntoPlace("OUT\\FILE", "OUT\\NEW", FailurePlace::kCreateNotice),
            PlaceResult::kPlaced);
  EXPECT_EQ(fake_.FileBytes("OUT/NEW"), "bytes");
  EXPECT_FALSE(fake_.Exists("OUT/FILE"));

  fake_.set_rename_supported(false);
  EXPECT_EQ(RenameIntoPlace("OUT/NEW", "OUT/OTHER", FailurePlace::kCreateNotice),
            PlaceResult::kUnsupported);
  fake_.set_rename_supported(true);
  faults_.FailAt(Op::kRename, EIO);
  ExpectFailure([] { RenameIntoPlace("OUT/NEW", "OUT/OTHER", FailurePlace::kCreateNotice); },
                "Runtime error 162 at 0001:01F0.\r\n");
  // The failed renames left the file under the name it had.
  EXPECT_EQ(fake_.FileBytes("OUT/NEW"), "bytes");
}

// A file without a name is seen nowhere until it is linked, and is gone
// when it is dropped unnamed.
TEST_F(FileNamesTest, UnnamedFileAppearsOnlyWhenLinked) {
  {
    UnnamedFile dropped;
    ASSERT_TRUE(dropped.Create("OUT\\"));
    // Written but not linked, so the end of this block drops the file and the count goes back from
    // 1 to 0.
    dropped.Write("never named");
    EXPECT_EQ(fake_.anonymous_files(), 1u);
  }
  EXPECT_EQ(fake_.anonymous_files(), 0u);

  UnnamedFile file;
  ASSERT_TRUE(file.Create("OUT\\"));
  file.Write("whole\r\n");
  file.Sync();
  const auto before = fake_.Files();
  // A taken name leaves the file open and still unnamed, with the other files as they were, which
  // is what lets the next Link succeed with the same bytes.
  EXPECT_EQ(file.Link("OUT\\FILE"), PlaceResult::kNameTaken);
  EXPECT_EQ(fake_.Files(), before);
  EXPECT_EQ(file.Link("OUT\\$NDN0001"), PlaceResult::kPlaced);
  file.Close();
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0001"), "whole\r\n");
  EXPECT_EQ(fake_.FileBytes("OUT/FILE"), "bytes");
  // Once linked and closed, the file no longer counts among the unnamed ones.
  EXPECT_EQ(fake_.anonymous_files(), 0u);

  fake_.set_anonymous_files_supported(false);
  UnnamedFile refused;
  EXPECT_FALSE(refused.Create("OUT\\"));
}

TEST_F(FileNamesTest, UnnamedFileStopsTheRunAtTheNoticePlaces) {
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::function<void(UnnamedFile&)> step;
    const char* message;
  };
  const Case cases[] = {
      {"missing directory", [] {}, [](UnnamedFile& f) { f.Create("NODIR/"); },
       "Runtime error 003 at 0001:01F0.\r\n"},
      {"disk full", [this] { faults_.FailAt(Op::kWrite, ENOSPC); },
       [](UnnamedFile& f) { f.Write("x"); }, "Runtime error 101 at 0001:0164.\r\n"},
      {"short write", [this] { faults_.FailAt(Op::kWrite, 0); },
       [](UnnamedFile& f) { f.Write("xy"); }, "Runtime error 101 at 0001:0164.\r\n"},
      {"sync", [this] { faults_.FailAt(Op::kSync, EIO); }, [](UnnamedFile& f) { f.Sync(); },
       "Runtime error 162 at 0001:01DC.\r\n"},
      {"link", [this] { faults_.FailAt(Op::kLink, ENOSPC); },
       [](UnnamedFile& f) { f.Link("OUT/NEW"); }, "Runtime error 101 at 0001:01F0.\r\n"},
      {"close", [this] { faults_.FailAt(Op::kClose, EIO); }, [](UnnamedFile& f) { f.Close(); },
       "Runtime error 162 at 0001:01A0.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnnamedFile file;
    ASSERT_TRUE(file.Create("OUT/"));
    // Armed only after Create, so that the fault meets the step under test and not the
    // preparation.
    c.arm();
    ExpectFailure([&] { c.step(file); }, c.message);
  }
  // The link that failed must not have left a name behind.
  EXPECT_FALSE(fake_.Exists("OUT/NEW"));
}

TEST_F(FileNamesTest, DirectoryLockKeepsASecondHolderOutUntilItGoes) {
  {
    DirectoryLock first;
    EXPECT_EQ(first.Take("OUT\\"), DirectoryLock::Result::kLocked);
    DirectoryLock second;
    // Both spellings mean the same directory, so the second holder is refused even within one
    // process.
    EXPECT_EQ(second.Take("OUT/"), DirectoryLock::Result::kHeldElsewhere);
    // A setting without its separator is a prefix in the current directory.
    DirectoryLock current;
    EXPECT_EQ(current.Take("OUT"), DirectoryLock::Result::kLocked);
  }
  // The holders above ended with their block, and their destructors released the locks.
  DirectoryLock again;
  EXPECT_EQ(again.Take("OUT/"), DirectoryLock::Result::kLocked);
  DirectoryLock missing;
  EXPECT_EQ(missing.Take("NODIR/"), DirectoryLock::Result::kNotLocked);
  DirectoryLock file;
  // The separator at the end makes OUT/FILE the directory asked for; as it is a file, there is no
  // lock to take, which is not the same as one held elsewhere.
  EXPECT_EQ(file.Take("OUT/FILE/"), DirectoryLock::Result::kNotLocked);
}

TEST_F(FileNamesTest, FileSystemFlushStartsOnlyWhereItWorks) {
  std::vector<std::string> synced;
  faults_.before_operation = [&](Op op, const std::string& path) {
    if (op == Op::kSync) synced.push_back(path);
  };
  {
    FileSystemFlush flush;
    ASSERT_TRUE(flush.Start("OUT\\"));
    EXPECT_TRUE(flush.Covers(*NameStatus("OUT/FILE")));
    flush.Flush();
    // Start makes one flush as a trial, so a single Flush after it gives two entries.
    EXPECT_EQ(synced, (std::vector<std::string>{"OUT/", "OUT/"}));  // the trial and the flush
    faults_.FailAt(Op::kSync, EIO);
    // After a successful Start an error of the flush stops the run; during Start, as with
    // `failing` below, the same EIO only gives false.
    ExpectFailure([&] { flush.Flush(); }, "Runtime error 162 at 0001:01DC.\r\n");
  }
  faults_.before_operation = nullptr;
  FileSystemFlush missing;
  EXPECT_FALSE(missing.Start("NODIR/"));
  // Start failed, so nothing is covered, whatever device the file is on.
  EXPECT_FALSE(missing.Covers(*NameStatus("OUT/FILE")));
  FileSystemFlush failing;
  faults_.FailAt(Op::kSync, EIO);
  EXPECT_FALSE(failing.Start("OUT/"));
  fake_.set_file_system_sync_supported(false);
  FileSystemFlush unsupported;
  EXPECT_FALSE(unsupported.Start("OUT/"));
}

#ifndef _WIN32  // Windows says a path through a file is not found (ENOENT)
// An outbound "directory" that is a file: the first look at a name in it
// stops the run with failure 3.
TEST(FileNamesOnDiskTest, ALookInAFileStopsWithFailure3) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "mailsift-names-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string itself, so `root` holds the real name from
  // here on.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // looked at.
  std::ofstream(root + "/FILE") << "x";
  const std::unique_ptr<Platform> platform = NewPosixPlatform();
  {
    ScopedPlatform scoped(*platform);
    // FILE is no directory, so the system answers ENOTDIR, which is neither free nor taken.
    ExpectFailure([&] { LookUpName(root + "/FILE/NAME", FailurePlace::kCreateNotice); },
                  "Runtime error 003 at 0001:01F0.\r\n");
    EXPECT_EQ(LookUpName(root + "/MISSING", FailurePlace::kCreateNotice), NameUse::kFree);
    EXPECT_FALSE(NameStatus(root + "/FILE/NAME").has_value());
    // Syncs the temporary directory for real; the check is that no stop is raised.
    SyncDirectoryOf(root + "/FILE");
  }
  // The block above has put the former platform back by now, and the cleanup goes through the
  // standard library.
  fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace mailsift
