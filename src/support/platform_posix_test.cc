/*
 * Runs the real POSIX platform against files, links and pipes that each test makes in a fresh
 * scratch directory, and compares the errno values and the bytes left on disk. Calls take one of
 * two routes: OpenFile and RemoveFile apply the program's rules above the platform, while calls
 * through platform_ reach the primitive itself, so a test can tell which layer a refusal comes
 * from. The fixture makes the platform and the directory before a test body starts and clears the
 * directory afterwards. Where a file system lacks anonymous files or a no-replace rename, the test
 * concerned is skipped.
 */
#include "support/platform_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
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

#include "support/file_access.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;

// The real platform in a scratch directory of its own.
class PosixPlatformTest : public ::testing::Test {
 protected:
  PosixPlatformTest() : platform_(NewPosixPlatform()) {
    std::string pattern = (fs::temp_directory_path() / "mailsift-posix-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern is a mutable string and
    // root_ is taken from it afterwards. ADD_FAILURE is used because a fatal assertion contains a
    // return that does not compile in a constructor.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }

  ~PosixPlatformTest() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      // Adds the owner's rights to whatever bits are there. Deleting an entry needs write and
      // search permission on its directory, so this has to come before remove_all.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  // Joins as plain text, so a trailing slash survives: "OUT/" becomes root_ + "/OUT/", a form the
  // directory tests pass on purpose.
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  void MakeFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    // The unnamed stream is flushed and closed at the end of this statement, so the bytes are on
    // file before the mode changes.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    // Setting the mode last lets a 0444 file be filled first, and chmod gives the exact bits
    // whatever the umask is.
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }

  // A file that cannot be opened gives an empty string, so comparing with non-empty bytes also
  // shows that the file is there.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens `name` in `mode` by the program's rules (`checked`) or by the
  // primitive alone; returns the errno of a refusal, or 0 (and closes the
  // handle) when it opened.
  int OpenError(const std::string& name, OpenMode mode, bool checked = true) {
    int error = 0;
    FileStatus status;
    const int handle = checked ? OpenFile(Path(name), mode, &status, &error)
                               : platform_->Open(Path(name), mode, &error);
    if (handle < 0) return error;
    // The result of closing is dropped and a literal 0 returned, since Close is handed the same
    // error variable. A file made by a creating mode stays on disk.
    platform_->Close(handle, &error);
    return 0;
  }

  // Goes through the program's rules; tests of the bare primitive call platform_->Remove
  // themselves.
  int RemoveError(const std::string& name) {
    int error = 0;
    return RemoveFile(Path(name), &error) ? 0 : error;
  }

  std::unique_ptr<Platform> platform_;
  // Declared after platform_, which it refers to: members are built in this order and destroyed in
  // reverse, so the platform outlives it.
  ScopedPlatform scoped_{*platform_};
  std::string root_;
};

// The rules above the primitives, on the real file system.

TEST_F(PosixPlatformTest, FileWithoutWriteBitsIsReadOnlyForEveryone) {
  // The tests may well run as the superuser, whom the kernel would let
  // write; the rules refuse all the same.
  MakeFile("RO", "kept\r\n", 0444);
  EXPECT_EQ(OpenError("RO", OpenMode::kCreate), EACCES);
  EXPECT_EQ(OpenError("RO", OpenMode::kReadWrite), EACCES);
  EXPECT_EQ(RemoveError("RO"), EACCES);
  // Unchanged bytes show that the refused kCreate did not truncate the file before giving up.
  EXPECT_EQ(Bytes("RO"), "kept\r\n");

  int error = 0;
  FileStatus status;
  const int handle = OpenFile(Path("RO"), OpenMode::kRead, &status, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_TRUE(status.read_only);
  char data[16];
  // The buffer holds 16 bytes but the file has 6, so the count must be that of the bytes read; the
  // carriage return counts as one of them.
  EXPECT_EQ(platform_->Read(handle, data, sizeof data, &error), 6);
  EXPECT_EQ(std::string(data, 6), "kept\r\n");
  EXPECT_TRUE(platform_->Close(handle, &error));
}

TEST_F(PosixPlatformTest, AnyWriteBitMakesAFileWritable) {
  // The first three modes set a single write bit, for owner, group and others in turn; one is
  // enough to clear read_only. The trace prints them in decimal, so 0200 shows as 128 and 0644 as
  // 420.
  for (const mode_t mode : {mode_t{0200}, mode_t{0020}, mode_t{0002}, mode_t{0644}}) {
    SCOPED_TRACE(mode);
    MakeFile("RW", "x", mode);
    FileStatus status;
    int error = 0;
    ASSERT_TRUE(platform_->Stat(Path("RW"), &status, &error));
    EXPECT_FALSE(status.read_only);
    // The other modes deny the owner reading, writing or both, so the kernel would refuse an
    // ordinary user here even though the rules do not.
    if (mode == 0644) {
      EXPECT_EQ(OpenError("RW", OpenMode::kReadWrite), 0);
    }
    // Unlinking depends on the directory's permissions, not the file's, so it works for each mode.
    // It also frees the name for the next round.
    EXPECT_EQ(RemoveError("RW"), 0);
    EXPECT_FALSE(fs::exists(Path("RW")));
  }
}

TEST_F(PosixPlatformTest, DirectoryRefusesEveryOpenAndRemoval) {
  fs::create_directory(Path("DIR"));
  // This refusal comes from the rules: the primitive does open a directory for reading, as
  // FileSystemSyncTakesAnOpenDirectory relies on.
  EXPECT_EQ(OpenError("DIR", OpenMode::kRead), EISDIR);
  EXPECT_EQ(OpenError("DIR", OpenMode::kReadWrite), EISDIR);
  EXPECT_EQ(OpenError("DIR", OpenMode::kCreate), EISDIR);
  // An exclusive create reports that the name is taken, whatever kind of thing holds it.
  EXPECT_EQ(OpenError("DIR", OpenMode::kCreateExclusive), EEXIST);
  EXPECT_EQ(RemoveError("DIR"), EISDIR);
  EXPECT_TRUE(fs::is_directory(Path("DIR")));
}

// Removing a name never touches another file: a link to a read-only file or
// to a directory goes, and what it points to stays.
TEST_F(PosixPlatformTest, RemovalTakesASymbolicLinkItself) {
  MakeFile("RO", "kept", 0444);
  fs::create_directory(Path("DIR"));
  fs::create_symlink(Path("RO"), Path("TO-RO"));
  fs::create_directory_symlink(Path("DIR"), Path("TO-DIR"));
  fs::create_symlink(Path("NOWHERE"), Path("DANGLING"));
  // Stat follows links, so judging these names by it would see a read-only file, a directory and
  // ENOENT. Removal has to go by the link itself to succeed on all three.
  for (const char* link : {"TO-RO", "TO-DIR", "DANGLING"}) {
    EXPECT_EQ(RemoveError(link), 0) << link;
    // symlink_status looks at the link; a plain exists() follows it and would be false for
    // DANGLING even before the removal.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path(link)))) << link;
  }
  EXPECT_EQ(Bytes("RO"), "kept");
  EXPECT_TRUE(fs::is_directory(Path("DIR")));
}

// The primitives alone.

TEST_F(PosixPlatformTest, ExclusiveCreateRefusesATakenName) {
  MakeFile("TAKEN", "old");
  fs::create_directory(Path("DIR"));
  EXPECT_EQ(OpenError("TAKEN", OpenMode::kCreateExclusive, false), EEXIST);
  EXPECT_EQ(OpenError("DIR", OpenMode::kCreateExclusive, false), EEXIST);
  EXPECT_EQ(Bytes("TAKEN"), "old");
  EXPECT_EQ(OpenError("FREE", OpenMode::kCreateExclusive, false), 0);
  EXPECT_TRUE(fs::exists(Path("FREE")));
}

TEST_F(PosixPlatformTest, MissingNamesGiveEnoent) {
  EXPECT_EQ(OpenError("MISSING", OpenMode::kRead, false), ENOENT);
  EXPECT_EQ(OpenError("MISSING", OpenMode::kReadWrite, false), ENOENT);
  // Creating makes the last part of a path, not the directories above it, so even kCreate fails
  // with ENOENT.
  EXPECT_EQ(OpenError("NODIR/F", OpenMode::kCreate, false), ENOENT);
  int error = 0;
  EXPECT_FALSE(platform_->Remove(Path("MISSING"), &error));
  EXPECT_EQ(error, ENOENT);
}

// A cut moves the position to the new end, where the next write goes on.
TEST_F(PosixPlatformTest, ReadWriteAndTruncate) {
  // The literal is split because a hex escape takes in every hex digit after it, and d, e and f
  // are such digits. The file is 3 + 1 + 3 = 7 bytes long.
  MakeFile("LOG",
           "abc\x1a"
           "def");
  int error = 0;
  const int handle = platform_->Open(Path("LOG"), OpenMode::kReadWrite, &error);
  ASSERT_GE(handle, 0) << error;
  FileStatus status;
  ASSERT_TRUE(platform_->StatHandle(handle, &status, &error));
  EXPECT_EQ(status.size, 7);
  EXPECT_EQ(status.kind, FileKind::kRegular);
  char tail[4];
  EXPECT_EQ(platform_->ReadAt(handle, 3, tail, sizeof tail, &error), 4);
  EXPECT_EQ(std::string(tail, 4),
            "\x1a"
            "def");
  EXPECT_TRUE(platform_->Truncate(handle, 3, &error));
  // The write lands at offset 3 and gives "abcXY". At offset 0 it would give "XYc", and past the
  // new end it would leave zero bytes in between.
  EXPECT_EQ(platform_->Write(handle, "XY", 2, &error), 2);
  EXPECT_TRUE(platform_->Sync(handle, &error));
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
  // With no writer on the pipe, a read reports end of file, which is 0 and not an error.
  EXPECT_EQ(platform_->Read(handle, &byte, 1, &error), 0);
  platform_->Close(handle, &error);
}

TEST_F(PosixPlatformTest, StatTellsTheKindAndFollowsLinks) {
  MakeFile("FILE", "12345");
  fs::create_directory(Path("DIR"));
  ASSERT_EQ(mkfifo(Path("PIPE").c_str(), 0644), 0);
  fs::create_symlink(Path("FILE"), Path("TO-FILE"));
  fs::create_directory_symlink(Path("DIR"), Path("TO-DIR"));
  fs::create_symlink("/dev/null", Path("TO-NULL"));
  // The kind describes what the name leads to, while the link flag describes the name itself, so
  // TO-DIR is both a directory and a link.
  struct Case {
    const char* name;
    FileKind kind;
    bool link;
  };
  const Case cases[] = {
      {"FILE", FileKind::kRegular, false},    {"DIR", FileKind::kDirectory, false},
      {"PIPE", FileKind::kOther, false},      {"TO-FILE", FileKind::kRegular, true},
      {"TO-DIR", FileKind::kDirectory, true}, {"TO-NULL", FileKind::kCharacterDevice, true},
  };
  for (const Case& c : cases) {
    FileStatus status;
    int error = 0;
    ASSERT_TRUE(platform_->Stat(Path(c.name), &status, &error)) << c.name << " " << error;
    EXPECT_EQ(status.kind, c.kind) << c.name;
    EXPECT_EQ(status.symbolic_link, c.link) << c.name;
  }
  FileStatus file;
  FileStatus link;
  int error = 0;
  ASSERT_TRUE(platform_->Stat(Path("FILE"), &file, &error));
  ASSERT_TRUE(platform_->Stat(Path("TO-FILE"), &link, &error));
  // Five is the size of "12345" in the target; a link's own size would be the length of the path
  // it holds.
  EXPECT_EQ(link.size, 5);
  EXPECT_EQ(link.inode, file.inode);

  fs::create_symlink(Path("NOWHERE"), Path("DANGLING"));
  EXPECT_FALSE(platform_->Stat(Path("DANGLING"), &file, &error));
  EXPECT_EQ(error, ENOENT);

  const int handle = platform_->Open("/dev/null", OpenMode::kReadWrite, &error);
  ASSERT_GE(handle, 0) << error;
  ASSERT_TRUE(platform_->StatHandle(handle, &file, &error));
  EXPECT_EQ(file.kind, FileKind::kCharacterDevice);
  platform_->Close(handle, &error);
}

TEST_F(PosixPlatformTest, LinkGivesTheFileASecondNameOnlyWhenItIsFree) {
  MakeFile("NOTICE", "whole notice\r\n");
  MakeFile("TAKEN", "waiting\r\n");
  int error = 0;
  // A hard link: both names lead to one inode, so the content is there in full as soon as the new
  // name appears.
  ASSERT_TRUE(platform_->Link(Path("NOTICE"), Path("$NDN0001"), &error)) << error;
  FileStatus first;
  FileStatus second;
  ASSERT_TRUE(platform_->Stat(Path("NOTICE"), &first, &error));
  ASSERT_TRUE(platform_->Stat(Path("$NDN0001"), &second, &error));
  EXPECT_EQ(first.inode, second.inode);
  EXPECT_EQ(Bytes("$NDN0001"), "whole notice\r\n");

  EXPECT_FALSE(platform_->Link(Path("NOTICE"), Path("TAKEN"), &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Bytes("TAKEN"), "waiting\r\n");
  // ENOENT stands both for a missing source and, in the next call, for a missing target directory.
  EXPECT_FALSE(platform_->Link(Path("MISSING"), Path("$NDN0002"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_->Link(Path("NOTICE"), Path("NODIR/$NDN0002"), &error));
  EXPECT_EQ(error, ENOENT);

  // The first name can go; the file stays under the second.
  EXPECT_TRUE(platform_->Remove(Path("NOTICE"), &error));
  EXPECT_EQ(Bytes("$NDN0001"), "whole notice\r\n");
}

TEST_F(PosixPlatformTest, SyncDirectoryTakesOnlyADirectory) {
  fs::create_directory(Path("OUT"));
  MakeFile("OUT/$NDN0001", "x");
  int error = 0;
  EXPECT_TRUE(platform_->SyncDirectory(Path("OUT"), &error)) << error;
  // The directory may be given with or without a trailing slash.
  EXPECT_TRUE(platform_->SyncDirectory(Path("OUT/"), &error)) << error;
  EXPECT_FALSE(platform_->SyncDirectory(Path("MISSING"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_->SyncDirectory(Path("OUT/$NDN0001"), &error));
  EXPECT_EQ(error, ENOTDIR);
}

// An anonymous file is in no listing until it is linked; the link never
// replaces a name; closed unlinked, it is gone.
TEST_F(PosixPlatformTest, AnonymousFileAppearsOnlyUnderTheNameItIsLinkedTo) {
  fs::create_directory(Path("OUT"));
  MakeFile("OUT/TAKEN", "waiting\r\n");
  int error = 0;
  const int dropped = platform_->CreateAnonymous(Path("OUT/"), &error);
  // Checked on the first call alone, as the second one uses the same directory.
  if (dropped < 0 && error == EOPNOTSUPP) GTEST_SKIP() << "no anonymous files on " << root_;
  ASSERT_GE(dropped, 0) << error;
  ASSERT_EQ(platform_->Write(dropped, "x", 1, &error), 1);
  platform_->Close(dropped, &error);

  const int handle = platform_->CreateAnonymous(Path("OUT/"), &error);
  ASSERT_GE(handle, 0) << error;
  ASSERT_EQ(platform_->Write(handle, "whole notice\r\n", 14, &error), 14);
  std::vector<std::string> names;
  ASSERT_TRUE(platform_->ListDirectory(Path("OUT"), &names, &error));
  // Taken while the second file is open and after the first was closed unlinked, so one listing
  // shows that neither has a name.
  EXPECT_EQ(names, std::vector<std::string>{"TAKEN"});
  EXPECT_FALSE(platform_->LinkAnonymous(handle, Path("OUT/TAKEN"), &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Bytes("OUT/TAKEN"), "waiting\r\n");
  // A link refused with EEXIST leaves the handle usable, so the same file can be tried under
  // another name.
  ASSERT_TRUE(platform_->LinkAnonymous(handle, Path("OUT/$NDN0001"), &error)) << error;
  EXPECT_TRUE(platform_->Close(handle, &error));
  EXPECT_EQ(Bytes("OUT/$NDN0001"), "whole notice\r\n");
  ASSERT_TRUE(platform_->ListDirectory(Path("OUT"), &names, &error));
  // Directory order is unspecified, hence the sort; '$' comes before the letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"$NDN0001", "TAKEN"}));

  EXPECT_LT(platform_->CreateAnonymous(Path("MISSING/"), &error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_LT(platform_->CreateAnonymous(Path("OUT/TAKEN/"), &error), 0);
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(PosixPlatformTest, RenameNoReplaceMovesANameOnlyToAFreeOne) {
  MakeFile("TEMP", "whole notice\r\n");
  MakeFile("TAKEN", "waiting\r\n");
  int error = 0;
  EXPECT_FALSE(platform_->RenameNoReplace(Path("TEMP"), Path("TAKEN"), &error));
  // The unsupported case has to be sorted out before EEXIST is expected. Trying the taken name
  // first means that nothing has moved yet.
  if (error == EOPNOTSUPP) GTEST_SKIP() << "no no-replace rename on " << root_;
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Bytes("TAKEN"), "waiting\r\n");
  ASSERT_TRUE(platform_->RenameNoReplace(Path("TEMP"), Path("$NDN0001"), &error)) << error;
  EXPECT_EQ(Bytes("$NDN0001"), "whole notice\r\n");
  EXPECT_FALSE(fs::exists(Path("TEMP")));
  // TEMP went away with the successful rename, so a second attempt finds no source.
  EXPECT_FALSE(platform_->RenameNoReplace(Path("TEMP"), Path("$NDN0002"), &error));
  EXPECT_EQ(error, ENOENT);
}

// Held by one handle, the lock keeps every other one out, in this process
// or another, until that handle is closed.
TEST_F(PosixPlatformTest, DirectoryLockIsHeldUntilItsHandleCloses) {
  fs::create_directory(Path("SPOOL"));
  MakeFile("FILE", "");
  int error = 0;
  const int held = platform_->LockDirectory(Path("SPOOL/"), &error);
  ASSERT_GE(held, 0) << error;
  // The lock belongs to one opening of the directory, not to the process, so a second opening in
  // this same process is refused too.
  EXPECT_LT(platform_->LockDirectory(Path("SPOOL"), &error), 0);
  EXPECT_EQ(error, EWOULDBLOCK);
  const int fd = open(Path("SPOOL").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a held lock fail at once; without it the test would wait for a lock that it
  // holds itself.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  platform_->Close(held, &error);
  // The descriptor refused above now gets the lock, so closing the handle is what released it.
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);

  EXPECT_LT(platform_->LockDirectory(Path("MISSING"), &error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_LT(platform_->LockDirectory(Path("FILE"), &error), 0);
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(PosixPlatformTest, FileSystemSyncTakesAnOpenDirectory) {
  fs::create_directory(Path("OUT"));
  int error = 0;
  // The primitive is used because OpenFile refuses directories with EISDIR.
  const int handle = platform_->Open(Path("OUT"), OpenMode::kRead, &error);
  ASSERT_GE(handle, 0) << error;
  // ENOSYS before Linux 5.8, whose syncfs() did not report write-back
  // errors.
  if (!platform_->SyncFileSystem(handle, &error)) {
    EXPECT_EQ(error, ENOSYS);
  }
  platform_->Close(handle, &error);
  EXPECT_EQ(platform_->ProcessId(), static_cast<std::uint32_t>(getpid()));
}

TEST_F(PosixPlatformTest, ListingSkipsDotEntries) {
  MakeFile("BOB", "");
  MakeFile(".hidden", "");
  fs::create_directory(Path("SUB"));
  fs::create_directory_symlink(Path("SUB"), Path("LINK"));
  int error = 0;
  // The leftover entry shows that a listing replaces the vector's contents instead of adding to
  // them.
  std::vector<std::string> names = {"left from before"};
  ASSERT_TRUE(platform_->ListDirectory(root_, &names, &error)) << error;
  std::sort(names.begin(), names.end());
  // Only "." and ".." are left out: a name that merely starts with a dot is listed, and so are
  // subdirectories and links.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "BOB", "LINK", "SUB"}));

  EXPECT_FALSE(platform_->ListDirectory(Path("NOPE"), &names, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_->ListDirectory(Path("BOB"), &names, &error));
  EXPECT_EQ(error, ENOTDIR);
}

}  // namespace
}  // namespace mailsift
