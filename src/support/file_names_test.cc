#include "support/file_names.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform_posix.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

// Runs `step`, which must stop the run with the failure message `message`.
void ExpectFailure(const std::function<void()>& step, const std::string& message) {
  try {
    step();
    ADD_FAILURE() << "no stop; expected " << message;
  } catch (const RunStop& stop) {
    EXPECT_TRUE(stop.is_failure);
    EXPECT_EQ(FailureMessage(stop.exit_code, stop.place), message);
  }
}

TEST(PathTest, SplitsANativePathAfterItsLastSeparator) {
  struct Case {
    const char* name;
    const char* directory;
    const char* file;
  };
  const Case cases[] = {
      {"OUT\\$NDN0001", "OUT/", "$NDN0001"}, {"A\\B/C", "A/B/", "C"}, {"LOG", "", "LOG"},
      {"OUT\\", "OUT/", ""},                 {"\\ROOT", "/", "ROOT"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = SplitPath(NativePath(c.name));
    EXPECT_EQ(parts.directory, c.directory) << "name: " << c.name;
    EXPECT_EQ(parts.name, c.file) << "name: " << c.name;
  }
}

class FileNamesTest : public ::testing::Test {
 protected:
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
  EXPECT_EQ(LookUpName("OUT\\MISSING"), NameUse::kFree);
  EXPECT_EQ(LookUpName("NODIR/MISSING"), NameUse::kFree);
  EXPECT_EQ(LookUpName("OUT\\FILE"), NameUse::kTaken);
  EXPECT_EQ(LookUpName("OUT"), NameUse::kTaken);
  EXPECT_TRUE(NameStatus("OUT\\FILE").has_value());
  EXPECT_FALSE(NameStatus("OUT\\MISSING").has_value());
}

TEST_F(FileNamesTest, SameFileSinceSeesEveryChange) {
  const FileStatus before = *NameStatus("OUT/FILE");
  EXPECT_TRUE(SameFileSince(before, "OUT\\FILE"));
  struct Case {
    const char* label;
    std::function<void(FakePlatform&)> change;
  };
  const Case cases[] = {
      {"grown", [](FakePlatform& fake) { fake.AddFile("OUT/FILE", "bytes and more"); }},
      {"rewritten, same size", [](FakePlatform& fake) { fake.AddFile("OUT/FILE", "BYTES"); }},
      {"removed", [](FakePlatform& fake) {
         int error = 0;
         fake.Remove("OUT/FILE", &error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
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
  RemoveName("OUT\\FILE");
  RemoveName("OUT\\MISSING");
  RemoveName("OUT\\RO");
  EXPECT_FALSE(fake_.Exists("OUT/FILE"));
  EXPECT_EQ(fake_.FileBytes("OUT/RO"), "kept");
}

TEST_F(FileNamesTest, LinkIntoPlaceTellsATakenNameFromMissingLinks) {
  EXPECT_EQ(LinkIntoPlace("OUT\\FILE", "OUT\\NEW", FailurePlace::kCreateNotice),
            LinkResult::kLinked);
  EXPECT_EQ(fake_.FileBytes("OUT/NEW"), "bytes");
  EXPECT_EQ(LinkIntoPlace("OUT\\FILE", "OUT\\RO", FailurePlace::kCreateNotice),
            LinkResult::kNameTaken);
  EXPECT_EQ(fake_.FileBytes("OUT/RO"), "kept");

  faults_.FailAt(Op::kLink, EOPNOTSUPP);
  EXPECT_EQ(LinkIntoPlace("OUT/FILE", "OUT/OTHER", FailurePlace::kCreateNotice),
            LinkResult::kLinksUnsupported);
  fake_.set_links_supported(false);  // EPERM
  EXPECT_EQ(LinkIntoPlace("OUT/FILE", "OUT/OTHER", FailurePlace::kCreateNotice),
            LinkResult::kLinksUnsupported);
  EXPECT_FALSE(fake_.Exists("OUT/OTHER"));
}

TEST_F(FileNamesTest, AnyOtherLinkFailureStopsTheRunAtThePlaceGiven) {
  faults_.FailAt(Op::kLink, EIO);
  ExpectFailure([] { LinkIntoPlace("OUT/FILE", "OUT/NEW", FailurePlace::kCreateNotice); },
                "Runtime error 162 at 0001:01F0.\r\n");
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
  const Case cases[] = {
      {"OUT\\", "OUT/"}, {"OUT\\$NDN0001", "OUT/"}, {"A\\B/", "A/B/"}, {"OUT", "."}, {"", "."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> synced;
    faults_.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kSync) synced.push_back(path);
    };
    SyncDirectoryOf(c.path);
    EXPECT_EQ(synced, std::vector<std::string>{c.directory}) << "path: " << c.path;
  }
  faults_.before_operation = nullptr;
}

TEST_F(FileNamesTest, SyncDirectoryOfToleratesOnlyAFileSystemThatCannotSync) {
  faults_.FailAt(Op::kSync, EINVAL);
  SyncDirectoryOf("OUT\\");
  faults_.FailAt(Op::kSync, EIO);
  ExpectFailure([] { SyncDirectoryOf("OUT\\"); }, "Runtime error 162 at 0001:01DC.\r\n");
}

#ifndef _WIN32  // Windows says a path through a file is not found (ENOENT)
// A name that cannot be looked at for another reason than its absence is
// never written over: here a "directory" that is a file.
TEST(FileNamesOnDiskTest, ANameThatCannotBeLookedAtIsTaken) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "mailsift-names-XXXXXX").string();
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  std::ofstream(root + "/FILE") << "x";
  const std::unique_ptr<Platform> platform = NewPosixPlatform();
  {
    ScopedPlatform scoped(*platform);
    EXPECT_EQ(LookUpName(root + "/FILE/NAME"), NameUse::kTaken);  // ENOTDIR
    EXPECT_EQ(LookUpName(root + "/MISSING"), NameUse::kFree);
    EXPECT_FALSE(NameStatus(root + "/FILE/NAME").has_value());
    SyncDirectoryOf(root + "/FILE");
  }
  fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace mailsift
