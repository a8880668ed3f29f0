#include "support/platform_posix.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mailsift {
namespace {

namespace fs = std::filesystem;

// The real platform in a scratch directory of its own.
class PosixPlatformTest : public ::testing::Test {
 protected:
  PosixPlatformTest() : platform_(NewPosixPlatform()) {
    std::string pattern = (fs::temp_directory_path() / "mailsift-posix-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }

  ~PosixPlatformTest() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  void MakeFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens `name` in `mode`; returns the errno of a refusal, or 0 (and closes
  // the handle) when it opened.
  int OpenError(const std::string& name, OpenMode mode) {
    int error = 0;
    const int handle = platform_->Open(Path(name), mode, &error);
    if (handle < 0) return error;
    platform_->Close(handle, &error);
    return 0;
  }

  std::unique_ptr<Platform> platform_;
  std::string root_;
};

TEST_F(PosixPlatformTest, FileWithoutWriteBitsIsReadOnlyForEveryone) {
  // The tests may well run as the superuser, whom the kernel would let
  // write; the platform refuses all the same.
  MakeFile("RO", "kept\r\n", 0444);
  EXPECT_EQ(OpenError("RO", OpenMode::kCreate), EACCES);
  EXPECT_EQ(OpenError("RO", OpenMode::kReadWrite), EACCES);
  int error = 0;
  EXPECT_FALSE(platform_->Remove(Path("RO"), &error));
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(Bytes("RO"), "kept\r\n");

  const int handle = platform_->Open(Path("RO"), OpenMode::kRead, &error);
  ASSERT_GE(handle, 0) << error;
  char data[16];
  EXPECT_EQ(platform_->Read(handle, data, sizeof data, &error), 6);
  EXPECT_EQ(std::string(data, 6), "kept\r\n");
  EXPECT_TRUE(platform_->Close(handle, &error));

  FileStatus status;
  ASSERT_TRUE(platform_->Stat(Path("RO"), &status, &error));
  EXPECT_TRUE(status.read_only);
  EXPECT_FALSE(status.is_directory);
}

TEST_F(PosixPlatformTest, AnyWriteBitMakesAFileWritable) {
  MakeFile("RW", "x", 0644);
  FileStatus status;
  int error = 0;
  ASSERT_TRUE(platform_->Stat(Path("RW"), &status, &error));
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(OpenError("RW", OpenMode::kReadWrite), 0);
  EXPECT_TRUE(platform_->Remove(Path("RW"), &error));
  EXPECT_FALSE(fs::exists(Path("RW")));
}

TEST_F(PosixPlatformTest, DirectoryRefusesEveryOpen) {
  fs::create_directory(Path("DIR"));
  EXPECT_EQ(OpenError("DIR", OpenMode::kRead), EISDIR);
  EXPECT_EQ(OpenError("DIR", OpenMode::kReadWrite), EISDIR);
  EXPECT_EQ(OpenError("DIR", OpenMode::kCreate), EISDIR);
  int error = 0;
  EXPECT_FALSE(platform_->Remove(Path("DIR"), &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(fs::is_directory(Path("DIR")));
}

TEST_F(PosixPlatformTest, ExclusiveCreateRefusesATakenName) {
  MakeFile("TAKEN", "old");
  fs::create_directory(Path("DIR"));
  EXPECT_EQ(OpenError("TAKEN", OpenMode::kCreateExclusive), EEXIST);
  EXPECT_EQ(OpenError("DIR", OpenMode::kCreateExclusive), EEXIST);
  EXPECT_EQ(Bytes("TAKEN"), "old");
  EXPECT_EQ(OpenError("FREE", OpenMode::kCreateExclusive), 0);
  EXPECT_TRUE(fs::exists(Path("FREE")));
}

TEST_F(PosixPlatformTest, MissingNamesGiveEnoent) {
  EXPECT_EQ(OpenError("MISSING", OpenMode::kRead), ENOENT);
  EXPECT_EQ(OpenError("MISSING", OpenMode::kReadWrite), ENOENT);
  EXPECT_EQ(OpenError("NODIR/F", OpenMode::kCreate), ENOENT);
  int error = 0;
  EXPECT_FALSE(platform_->Remove(Path("MISSING"), &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(PosixPlatformTest, ReadWriteTruncateAndSeekToEnd) {
  MakeFile("LOG", "abc\x1a" "def");
  int error = 0;
  const int handle = platform_->Open(Path("LOG"), OpenMode::kReadWrite, &error);
  ASSERT_GE(handle, 0) << error;
  FileStatus status;
  ASSERT_TRUE(platform_->StatHandle(handle, &status, &error));
  EXPECT_EQ(status.size, 7);
  char tail[4];
  EXPECT_EQ(platform_->ReadAt(handle, 3, tail, sizeof tail, &error), 4);
  EXPECT_EQ(std::string(tail, 4), "\x1a" "def");
  EXPECT_TRUE(platform_->Truncate(handle, 3, &error));
  EXPECT_TRUE(platform_->SeekToEnd(handle, &error));
  EXPECT_EQ(platform_->Write(handle, "XY", 2, &error), 2);
  EXPECT_TRUE(platform_->IsRegularFile(handle));
  EXPECT_FALSE(platform_->IsCharacterDevice(handle));
  EXPECT_TRUE(platform_->Close(handle, &error));
  EXPECT_EQ(Bytes("LOG"), "abcXY");
}

// A named pipe among the spool files must not hang the run waiting for a
// writer: it opens at once and reads as empty.
TEST_F(PosixPlatformTest, FifoOpensWithoutWaitingAndReadsEmpty) {
  ASSERT_EQ(mkfifo(Path("PIPE").c_str(), 0644), 0);
  int error = 0;
  const int handle = platform_->Open(Path("PIPE"), OpenMode::kRead, &error);
  ASSERT_GE(handle, 0) << error;
  char byte = 0;
  EXPECT_EQ(platform_->Read(handle, &byte, 1, &error), 0);
  platform_->Close(handle, &error);
}

TEST_F(PosixPlatformTest, ListingSkipsDotEntries) {
  MakeFile("BOB", "");
  MakeFile(".hidden", "");
  fs::create_directory(Path("SUB"));
  fs::create_directory_symlink(Path("SUB"), Path("LINK"));
  int error = 0;
  const int handle = platform_->OpenDirectory(root_, &error);
  ASSERT_GE(handle, 0) << error;
  std::vector<std::string> names;
  std::string name;
  while (platform_->ReadDirectory(handle, &name)) names.push_back(name);
  platform_->CloseDirectory(handle);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "BOB", "LINK", "SUB"}));

  FileStatus status;
  ASSERT_TRUE(platform_->Stat(Path("LINK"), &status, &error));
  EXPECT_TRUE(status.is_directory);  // a link is followed

  EXPECT_LT(platform_->OpenDirectory(Path("NOPE"), &error), 0);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace mailsift
