#include "support/platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef WriteConsole

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/stop.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;

// Spells each unit as a decimal number and a blank, so that a failing case can be read in a log
// that could not show the characters: "a" followed by U+20AC gives "97 8364 ".
std::string Utf16Units(std::wstring_view wide) {
  std::string units;
  for (const wchar_t c : wide) units += std::to_string(static_cast<unsigned>(c)) + " ";
  return units;
}

// The failure number the run stops with when an operation on `path` fails
// with `error`.
int FailureNumber(int error, const std::string& path) {
  // FailFileOperation reports by throwing, so the number is taken from the exit code of the
  // RunStop it throws. An exception of another type passes through and fails the calling test.
  try {
    FailFileOperation(error, path, FailurePlace::kOpenForReading);
  } catch (const RunStop& stop) {
    return stop.exit_code;
  }
}

TEST(Cp437Test, BytesBecomeTheirCharacters) {
  struct Case {
    unsigned char byte;
    wchar_t wide;
  };
  const Case cases[] = {
      {0x41, L'A'},      {0x7F, L'\x7F'},   {0x80, L'\x00C7'}, {0x8E, L'\x00C4'},
      {0x94, L'\x00F6'}, {0x9E, L'\x20A7'}, {0xC4, L'\x2500'}, {0xE1, L'\x00DF'},
      {0xFE, L'\x25A0'}, {0xFF, L'\x00A0'}, {0x01, L'\x01'},
  };
  // Each pair is checked in both directions, so a wrong table entry shows up even when the reverse
  // table has the same mistake. The byte is stored as a char, where 0x80 may be negative, and must
  // still find its own entry; it is printed as an int because a bare char would come out as a raw
  // byte.
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(WideFromCp437(byte), std::wstring(1, c.wide)) << static_cast<int>(c.byte);
    std::string back;
    EXPECT_TRUE(Cp437FromWide(std::wstring(1, c.wide), &back));
    EXPECT_EQ(back, byte) << static_cast<int>(c.byte);
  }
}

TEST(Cp437Test, EveryByteComesBackUnchanged) {
  std::string all;
  // The counter is an int because an unsigned char would never reach 256. The string starts with a
  // zero byte, so a conversion that stopped at a terminator would give the wrong size below. That
  // all 256 come back also shows that no two bytes share one character.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::wstring wide = WideFromCp437(all);
  ASSERT_EQ(wide.size(), all.size());
  std::string back;
  EXPECT_TRUE(Cp437FromWide(wide, &back));
  EXPECT_EQ(back, all);
}

TEST(Cp437Test, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // A literal is cut in two where the character after a hex escape is itself a hex digit: "\x65E5"
  // followed directly by "a" would be read as one longer escape.
  struct Case {
    std::wstring wide;
    std::string bytes;
  };
  // The glyphs the screen shows for control bytes are not their bytes in a
  // name; a surrogate pair is one character.
  const Case cases[] = {
      {L"\x65E5"
       L"a",
       "?a"},
      {L"x\x263A", "x?"},
      {L"\xD83D\xDE00!", "?!"},
      {L"\x00E9\x20AC", "\x82?"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    // False tells that something was lost, but the output is still filled to its end. U+00E9 has
    // the byte 0x82 and the euro sign has none, so that pair gives 0x82 and '?', and the surrogate
    // pair before "!" gives one '?' and not two.
    EXPECT_FALSE(Cp437FromWide(c.wide, &bytes)) << Utf16Units(c.wide);
    EXPECT_EQ(bytes, c.bytes) << Utf16Units(c.wide);
  }
}

TEST(CommandLineSplitTest, WordsAsTheCRuntimeSplitsThem) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> words;
  };
  // Some cases turn on one character. Two backslashes before a quote give one backslash and open
  // the quotes, so the blank after b stays inside the word; three give one backslash and a literal
  // quote. Blanks at the end add no word, but a bare pair of quotes adds an empty one. The
  // program's name ends at its closing quote even when no blank follows, which makes /ALL a word
  // of its own, and an empty line still yields one empty word.
  const Case cases[] = {
      {L"mailsift", {L"mailsift"}},
      {L"mailsift  SYSOP\t/ALL ", {L"mailsift", L"SYSOP", L"/ALL"}},
      {L"\"C:\\Program Files\\m.exe\" a", {L"C:\\Program Files\\m.exe", L"a"}},
      {L"C:\\bbs\\m.exe \"a b\" c", {L"C:\\bbs\\m.exe", L"a b", L"c"}},
      {L"m a\"b c\"d", {L"m", L"ab cd"}},
      {L"m \"\"", {L"m", L""}},
      {L"m a\\\\b", {L"m", L"a\\\\b"}},
      {L"m a\\\"b", {L"m", L"a\"b"}},
      {L"m a\\\\\"b c\"", {L"m", L"a\\b c"}},
      {L"m a\\\\\\\"b", {L"m", L"a\\\"b"}},
      {L"m \"a\"\"b\"", {L"m", L"a\"b"}},
      {L"m \"open to the end", {L"m", L"open to the end"}},
      {L"\"C:\\bbs\\m.exe\"/ALL", {L"C:\\bbs\\m.exe", L"/ALL"}},
      {L"", {L""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.words) << Utf16Units(c.line);
  }
}

TEST(Win32ErrorTest, FailureNumbersFromWin32Errors) {
  struct Case {
    unsigned long error;
    int number;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},      {ERROR_TOO_MANY_OPEN_FILES, 4}, {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},   {ERROR_LOCK_VIOLATION, 5},      {ERROR_WRITE_PROTECT, 150},
      {ERROR_DISK_FULL, 101},         {ERROR_HANDLE_DISK_FULL, 101},  {ERROR_NOT_READY, 152},
      {ERROR_NOT_ENOUGH_MEMORY, 203}, {ERROR_OUTOFMEMORY, 203},       {ERROR_CRC, 162},
      {ERROR_GEN_FAILURE, 162},       {ERROR_INVALID_NAME, 162},
  };
  // The file name lies in the current directory, which is there: a name
  // not found is the file's fault, number 2.
  const std::unique_ptr<Platform> platform = NewWin32Platform();
  ScopedPlatform current(*platform);
  for (const Case& c : cases) {
    EXPECT_EQ(FailureNumber(ErrnoFromWin32(c.error), "F"), c.number) << c.error;
  }
  EXPECT_EQ(ErrnoFromWin32(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(ErrnoFromWin32(ERROR_FILE_EXISTS), EEXIST);
  EXPECT_EQ(ErrnoFromWin32(ERROR_INVALID_HANDLE), EBADF);
  // A rename to another volume, which a hold folder then copies to.
  EXPECT_EQ(ErrnoFromWin32(ERROR_NOT_SAME_DEVICE), EXDEV);
}

// The real platform in a scratch directory of its own.
class Win32PlatformTest : public ::testing::Test {
 protected:
  Win32PlatformTest() : platform_(NewWin32Platform()) {
    std::random_device random;
    // create_directory returns false when the directory is already there, so a name that is taken
    // draws another number and no two runs share a directory. Other failures throw and fail the
    // test.
    do {
      root_ = fs::temp_directory_path() / ("mailsift-win32-" + std::to_string(random()));
    } while (!fs::create_directory(root_));
  }

  ~Win32PlatformTest() override {
    RemoveLongTree();
    RemoveExactNames();
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ignored);
  }

  // The name as the program spells it: code page 437, "/" between names.
  std::string Path(const std::string& name) const { return root_.generic_string() + "/" + name; }
  // The same place in the system's spelling. Tests use it for the calls that go round the
  // platform, so that a conversion mistake in the platform cannot hide itself by being made twice.
  std::wstring Wide(const std::wstring& name) const { return root_.wstring() + L"\\" + name; }

  void MakeFile(const std::wstring& name, const std::string& bytes, DWORD attributes = 0) {
    // The temporary stream is flushed and closed at the end of this statement, before the
    // attributes are set; a file that was already read-only could not be opened for writing.
    // Binary mode keeps "\r\n" as the two bytes given.
    std::ofstream(fs::path(Wide(name)), std::ios::binary) << bytes;
    if (attributes != 0) {
      ASSERT_NE(SetFileAttributesW(Wide(name).c_str(), attributes), 0);
    }
  }

  std::string Bytes(const std::wstring& name) const {
    // Binary mode again, so that line ends are compared as they are stored. A file that cannot be
    // opened reads as an empty string, not as an error.
    std::ifstream in(fs::path(Wide(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens `path` in `mode` by the program's rules; returns the errno of a
  // refusal, or 0 (and closes the handle) when it opened.
  int OpenError(const std::string& path, OpenMode mode) {
    int error = 0;
    FileStatus status;
    const int handle = OpenFile(path, mode, &status, &error);
    // OpenFile takes no platform and works on the current one. The handle can be closed through
    // platform_ because scoped_ made that same object the current one.
    if (handle < 0) return error;
    platform_->Close(handle, &error);
    return 0;
  }

  int RemoveError(const std::string& path) {
    int error = 0;
    return RemoveFile(path, &error) ? 0 : error;
  }

  // The failure number of opening `path` in `mode` by the program's rules,
  // or 0 when it opens.
  int OpenFailure(const std::string& path, OpenMode mode) {
    const int error = OpenError(path, mode);
    return error == 0 ? 0 : FailureNumber(error, path);
  }

  std::vector<std::string> Listing(const std::string& directory) {
    int error = 0;
    std::vector<std::string> names;
    EXPECT_TRUE(platform_->ListDirectory(directory, &names, &error)) << error;
    // The order in which a directory is listed is not relied on. Strings compare as unsigned
    // bytes, so the expected lists put capitals before small letters and bytes from 0x80 on after
    // both.
    std::sort(names.begin(), names.end());
    return names;
  }

  FileKind KindOf(const std::string& path) {
    FileStatus status;
    int error = 0;
    EXPECT_TRUE(platform_->Stat(path, &status, &error)) << path << " " << error;
    return status.kind;
  }

  // Directories nested past MAX_PATH, made through "\\?\" paths; the
  // program's spelling of the innermost one.
  std::string MakeLongTree() {
    std::wstring wide = L"\\\\?\\" + root_.wstring();
    std::string path = root_.generic_string();
    const std::wstring part(60, L'd');
    const std::string narrow_part(part.size(), 'd');
    // Both spellings grow in step by 61 characters a level, a separator and 60 letters, until the
    // wide one reaches 520. With a root of 46 characters it starts at 50 with its prefix and stops
    // at 538, after eight levels. No single name comes near the 255 characters a name may have.
    while (wide.size() < 2 * MAX_PATH) {
      wide.append(L"\\").append(part);
      path.append("/").append(narrow_part);
      EXPECT_NE(CreateDirectoryW(wide.c_str(), nullptr), 0) << GetLastError();
      long_tree_.push_back(wide);
    }
    return path;
  }

  void RemoveLongTree() {
    // Innermost first, because RemoveDirectoryW takes only an empty directory. FindFirstFileW
    // already delivers one entry, hence the do loop, and the directory test passes over "." and
    // "..". The search is closed before the removal, since an open search handle keeps the
    // directory in use.
    for (auto it = long_tree_.rbegin(); it != long_tree_.rend(); ++it) {
      WIN32_FIND_DATAW found;
      const HANDLE find = FindFirstFileW((*it + L"\\*").c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW((*it + L"\\" + found.cFileName).c_str());
          }
        } while (FindNextFileW(find, &found) != 0);
        FindClose(find);
      }
      RemoveDirectoryW(it->c_str());
    }
  }

  // Removes the files of the root by "\\?\" paths, which reach names
  // that plain ones cannot ("bob ", "bob.").
  void RemoveExactNames() const {
    const std::wstring exact = L"\\\\?\\" + root_.wstring() + L"\\";
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((exact + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesW((exact + found.cFileName).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((exact + found.cFileName).c_str());
      }
    } while (FindNextFileW(find, &found) != 0);
    FindClose(find);
  }

  std::unique_ptr<Platform> platform_;
  // Refers to the object platform_ owns, so it must stay declared after it: members are made in
  // this order and destroyed in the reverse one.
  ScopedPlatform scoped_{*platform_};
  fs::path root_;
  // The directories MakeLongTree made, in their "\\?\" spelling and outermost first;
  // RemoveLongTree walks them backwards. Empty in tests that make no long tree.
  std::vector<std::wstring> long_tree_;
};

// The attribute is what the rules above the platform go by, whoever runs
// the program (wine as the superuser would let the file be written).
TEST_F(Win32PlatformTest, ReadOnlyAttributeIsTheReadOnlyRule) {
  MakeFile(L"RO", "kept\r\n", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(OpenError(Path("RO"), OpenMode::kCreate), EACCES);
  EXPECT_EQ(OpenError(Path("RO"), OpenMode::kReadWrite), EACCES);
  EXPECT_EQ(RemoveError(Path("RO")), EACCES);
  // kCreate empties a file that it opens, so this shows that the refusal came before anything was
  // touched.
  EXPECT_EQ(Bytes(L"RO"), "kept\r\n");

  int error = 0;
  FileStatus status;
  const int handle = OpenFile(Path("RO"), OpenMode::kRead, &status, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(status.kind, FileKind::kRegular);
  EXPECT_TRUE(status.read_only);
  char data[16];
  EXPECT_EQ(platform_->Read(handle, data, sizeof data, &error), 6);
  EXPECT_TRUE(platform_->Close(handle, &error));
  ASSERT_TRUE(platform_->Stat(Path("RO"), &status, &error));
  EXPECT_TRUE(status.read_only);

  // No other attribute makes a file read-only.
  MakeFile(L"RW", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(platform_->Stat(Path("RW"), &status, &error));
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(RemoveError(Path("RW")), 0);
  EXPECT_FALSE(fs::exists(Wide(L"RW")));
}

TEST_F(Win32PlatformTest, HiddenFileIsEmptiedAndKeepsItsAttribute) {
  MakeFile(L"HIDDEN", "old text\r\n", FILE_ATTRIBUTE_HIDDEN);
  int error = 0;
  // CreateFileW with CREATE_ALWAYS is denied on an existing hidden file unless the call names the
  // hidden attribute too, so a plain creation would fail here. The new text has 5 bytes and the
  // old one 10, so a file that was not emptied would show its old tail.
  const int handle = platform_->Open(Path("HIDDEN"), OpenMode::kCreate, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(platform_->Write(handle, "new\r\n", 5, &error), 5);
  EXPECT_TRUE(platform_->Close(handle, &error));
  EXPECT_EQ(Bytes(L"HIDDEN"), "new\r\n");
  EXPECT_NE(GetFileAttributesW(Wide(L"HIDDEN").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32PlatformTest, DirectoryIsRefusedInEveryMode) {
  ASSERT_NE(CreateDirectoryW(Wide(L"DIR").c_str(), nullptr), 0);
  for (const OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreate}) {
    EXPECT_EQ(OpenError(Path("DIR"), mode), EISDIR) << static_cast<int>(mode);
  }
  // Exclusive creation asks only whether the name is taken, so a directory gives EEXIST here and
  // not the EISDIR of the other modes.
  EXPECT_EQ(OpenError(Path("DIR"), OpenMode::kCreateExclusive), EEXIST);
  EXPECT_EQ(RemoveError(Path("DIR")), EISDIR);
  // The system's own refusals say the same; for reading, as on POSIX, it
  // opens the directory, and the refusal above looks at what it opened.
  int error = 0;
  EXPECT_LT(platform_->Open(Path("DIR"), OpenMode::kReadWrite, &error), 0);
  EXPECT_EQ(error, EISDIR);
  const int directory = platform_->Open(Path("DIR"), OpenMode::kRead, &error);
  ASSERT_GE(directory, 0) << error;
  FileStatus status;
  EXPECT_TRUE(platform_->StatHandle(directory, &status, &error));
  EXPECT_EQ(status.kind, FileKind::kDirectory);
  EXPECT_TRUE(platform_->Close(directory, &error));
  EXPECT_FALSE(platform_->Remove(Path("DIR"), &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(fs::is_directory(Wide(L"DIR")));
  EXPECT_EQ(KindOf(Path("DIR")), FileKind::kDirectory);
  EXPECT_TRUE(platform_->SyncDirectory(Path("DIR"), &error));
  MakeFile(L"FILE", "x");
  // Opening a file as such would work, so SyncDirectory has to look at what the path names and
  // refuse it when it is not a directory.
  EXPECT_FALSE(platform_->SyncDirectory(Path("FILE"), &error));
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(Win32PlatformTest, FailedOpensGiveTheirFailureNumbers) {
  MakeFile(L"FILE", "x");
  struct Case {
    std::string path;
    OpenMode mode;
    int number;
  };
  // A name missing from a directory that exists is the file's failure, while a missing directory,
  // or a file standing where a directory should be, is the path's. The bar is a character Windows
  // allows in no file name, and that failure falls under the general number.
  const Case cases[] = {
      {Path("MISSING"), OpenMode::kRead, kFailureFileNotFound},
      {Path("NODIR/FILE"), OpenMode::kRead, kFailurePathNotFound},
      {Path("NODIR/FILE"), OpenMode::kCreate, kFailurePathNotFound},
      {Path("FILE/INSIDE"), OpenMode::kCreate, kFailurePathNotFound},
      {Path("BAD|NAME"), OpenMode::kCreate, kFailureGeneral},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenFailure(c.path, c.mode), c.number) << c.path;
  }
}

// A path that runs through a file fails as on POSIX, with ENOTDIR, however
// it is used; a missing directory is ENOENT.
TEST_F(Win32PlatformTest, PathThroughAFileIsNotADirectory) {
  MakeFile(L"FILE", "x");
  for (const std::string& path : {Path("FILE/INSIDE"), Path("FILE/"), Path("FILE/DEEPER/NAME")}) {
    int error = 0;
    FileStatus status;
    EXPECT_FALSE(platform_->Stat(path, &status, &error)) << path;
    EXPECT_EQ(error, ENOTDIR) << path;
  }
  struct Case {
    const char* directory;
    int error;  // of each use of the directory
  };
  const Case cases[] = {{"FILE/", ENOTDIR}, {"MISSING/", ENOENT}};
  for (const Case& c : cases) {
    // The path keeps its trailing slash, so "NEW" can be appended to it directly. Listing,
    // anonymous creation, locking and creation must all agree on the errno for the same directory,
    // so that a caller can tell a file in the way from a missing directory whichever call it made
    // first.
    const std::string directory = Path(c.directory);
    int error = 0;
    std::vector<std::string> names;
    EXPECT_FALSE(platform_->ListDirectory(directory, &names, &error));
    EXPECT_EQ(error, c.error) << c.directory << " listed";
    EXPECT_LT(platform_->CreateAnonymous(directory, &error), 0);
    EXPECT_EQ(error, c.error) << c.directory << " given a file without a name";
    EXPECT_LT(platform_->LockDirectory(directory, &error), 0);
    EXPECT_EQ(error, c.error) << c.directory << " locked";
    EXPECT_LT(platform_->Open(directory + "NEW", OpenMode::kCreateExclusive, &error), 0);
    EXPECT_EQ(error, c.error) << c.directory << " given a new file";
  }
  // Where the directory is there, Windows has no files without names.
  int error = 0;
  EXPECT_LT(platform_->CreateAnonymous(root_.generic_string() + "/", &error), 0);
  EXPECT_EQ(error, EOPNOTSUPP);
}

TEST_F(Win32PlatformTest, NamesCrossAsCp437) {
  // "\x90" is É and "\x94" ö in code page 437.
  int error = 0;
  const int handle = platform_->Open(Path("\x90T\x94"), OpenMode::kCreateExclusive, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_TRUE(platform_->Close(handle, &error));
  EXPECT_TRUE(fs::exists(Wide(L"\x00C9T\x00F6")));
  MakeFile(L"\x00C4RGER", "x");  // Ä
  EXPECT_EQ(Listing(root_.generic_string()), (std::vector<std::string>{"\x8E"
                                                                       "RGER",
                                                                       "\x90T\x94"}));
  EXPECT_TRUE(platform_->Remove(Path("\x8E"
                                     "RGER"),
                                &error));
  EXPECT_FALSE(fs::exists(Wide(L"\x00C4RGER")));
}

TEST_F(Win32PlatformTest, NameOutsideCp437IsReportedByItsShortNameOrNotAtAll) {
  MakeFile(L"\x65E5\x672C.TXT", "x");
  const std::vector<std::string> names = Listing(root_.generic_string());
  ASSERT_LE(names.size(), 1u);
  if (names.empty()) return;  // the volume keeps no short names
  EXPECT_EQ(names[0].find('?'), std::string::npos) << names[0];
  FileStatus by_short;
  int error = 0;
  ASSERT_TRUE(platform_->Stat(Path(names[0]), &by_short, &error)) << names[0];
  // Opens the file by its real name, round the platform, to learn its file index. The same index
  // under the short name proves that the reported name leads to this very file.
  const HANDLE file = CreateFileW(Wide(L"\x65E5\x672C.TXT").c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_NE(GetFileInformationByHandle(file, &info), 0);
  CloseHandle(file);
  // The index comes in two halves of 32 bits. The high one is widened before the shift, which
  // would otherwise push it out of its 32-bit type: high 1 and low 2 make 4294967298.
  EXPECT_EQ(by_short.inode,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// Files with device names, made through "\\?\" paths, the only way such
// names reach a directory: they are listed, but by their plain names the
// system opens the devices instead, so to the program they are character
// devices, which the scan passes over.
TEST_F(Win32PlatformTest, DeviceNamesAreListedAsCharacterDevices) {
  // The set covers small letters and an extension, since "aux" and "LPT1.TXT" name devices just as
  // the bare capitals do. CONSOLE below only begins like a device name and must stay a regular
  // file.
  const wchar_t* const devices[] = {L"CON", L"NUL", L"COM1", L"aux", L"LPT1.TXT"};
  for (const wchar_t* device : devices) {
    const std::wstring name = L"\\\\?\\" + Wide(device);
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
  }
  MakeFile(L"BOB", "x");
  MakeFile(L"CONSOLE", "x");
  EXPECT_EQ(Listing(root_.generic_string()),
            (std::vector<std::string>{"BOB", "COM1", "CON", "CONSOLE", "LPT1.TXT", "NUL", "aux"}));
  for (const char* device : {"CON", "NUL", "COM1", "aux", "LPT1.TXT"}) {
    EXPECT_EQ(KindOf(Path(device)), FileKind::kCharacterDevice) << device;
  }
  EXPECT_EQ(KindOf("NUL"), FileKind::kCharacterDevice);
  EXPECT_EQ(KindOf(Path("CONSOLE")), FileKind::kRegular);
  // Removed here through "\\?\" paths, as a plain spelling would name the device and not the file
  // in the scratch directory.
  for (const wchar_t* device : devices) DeleteFileW((L"\\\\?\\" + Wide(device)).c_str());
}

TEST_F(Win32PlatformTest, NulDeviceOpensAsACharacterDevice) {
  int error = 0;
  FileStatus status;
  const int handle = OpenFile("NUL", OpenMode::kCreate, &status, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(status.kind, FileKind::kCharacterDevice);
  EXPECT_EQ(platform_->Write(handle, "gone\r\n", 6, &error), 6);
  // There is nothing to flush on a character device, and the refusal is EINVAL, the value POSIX
  // fsync gives for a file that cannot be synchronized. A caller that syncs its output must be
  // ready for it.
  EXPECT_FALSE(platform_->Sync(handle, &error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_TRUE(platform_->Close(handle, &error));
}

// A symbolic link needs a privilege or developer mode on Windows; wine
// makes none at all (it says it did).
TEST_F(Win32PlatformTest, StatFollowsLinksAndRemovalTakesTheLinkItself) {
  MakeFile(L"RO", "kept", FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(CreateDirectoryW(Wide(L"DIR").c_str(), nullptr), 0);
  constexpr DWORD kUnprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Both conditions are needed: the call fails where the privilege is missing, and where it only
  // claims success the attributes show that no link was made. Either way the test is skipped and
  // not failed.
  if (CreateSymbolicLinkW(Wide(L"TO-RO").c_str(), Wide(L"RO").c_str(), kUnprivileged) == 0 ||
      GetFileAttributesW(Wide(L"TO-RO").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links here: " << GetLastError();
  }
  // A link to a directory must be made with the directory flag, because Windows fixes the kind of
  // a link when it is created and does not take it from the target.
  ASSERT_NE(CreateSymbolicLinkW(Wide(L"TO-DIR").c_str(), Wide(L"DIR").c_str(),
                                kUnprivileged | SYMBOLIC_LINK_FLAG_DIRECTORY),
            0);
  ASSERT_NE(CreateSymbolicLinkW(Wide(L"DANGLING").c_str(), Wide(L"NOWHERE").c_str(), kUnprivileged),
            0);
  struct Case {
    const char* name;
    FileKind kind;
    bool link;
  };
  const Case cases[] = {
      {"RO", FileKind::kRegular, false},
      {"DIR", FileKind::kDirectory, false},
      {"TO-RO", FileKind::kRegular, true},
      {"TO-DIR", FileKind::kDirectory, true},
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
  ASSERT_TRUE(platform_->Stat(Path("RO"), &file, &error));
  ASSERT_TRUE(platform_->Stat(Path("TO-RO"), &link, &error));
  // Stat describes the target, so index, size (the 4 bytes of "kept") and the read-only attribute
  // are those of RO. Only symbolic_link speaks of the name itself.
  EXPECT_EQ(link.inode, file.inode);
  EXPECT_EQ(link.size, 4);
  EXPECT_TRUE(link.read_only);
  EXPECT_FALSE(platform_->Stat(Path("DANGLING"), &link, &error));
  EXPECT_EQ(error, ENOENT);

  // Removal goes by the link and not by its target: TO-RO goes although RO is read-only, TO-DIR
  // although a directory is refused, and DANGLING although Stat finds nothing there. The listing
  // after it shows that both targets stayed.
  for (const char* name : {"TO-RO", "TO-DIR", "DANGLING"}) {
    EXPECT_EQ(RemoveError(Path(name)), 0) << name;
  }
  EXPECT_EQ(Listing(root_.generic_string()), (std::vector<std::string>{"DIR", "RO"}));
  EXPECT_EQ(Bytes(L"RO"), "kept");
}

// The platform made while standard output is `handle`.
std::unique_ptr<Platform> PlatformWithStandardOutput(HANDLE handle) {
  // The platform takes up its standard handles when it is made, so the process's own handle can be
  // put back at once and the test's output is not diverted. The caller keeps `handle` open while
  // the platform is in use and closes it afterwards.
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, handle);
  std::unique_ptr<Platform> platform = NewWin32Platform();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  return platform;
}

TEST_F(Win32PlatformTest, StandardOutputIsAFileAPipeOrADevice) {
  MakeFile(L"OUT", "1234567");
  const HANDLE file = CreateFileW(Wide(L"OUT").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE pipe_read = INVALID_HANDLE_VALUE;
  HANDLE pipe_write = INVALID_HANDLE_VALUE;
  ASSERT_NE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0), 0);
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    HANDLE handle;
    FileKind kind;
    std::int64_t size;
  };
  // A pipe is neither a regular file nor a character device, so it is reported as kOther. Only the
  // file has a size, the 7 bytes of "1234567".
  const Case cases[] = {
      {"file", file, FileKind::kRegular, 7},
      {"pipe", pipe_write, FileKind::kOther, 0},
      {"NUL", null, FileKind::kCharacterDevice, 0},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Platform> platform = PlatformWithStandardOutput(c.handle);
    FileStatus status;
    int error = 0;
    ASSERT_TRUE(platform->StatHandle(kStandardOutput, &status, &error)) << c.what << " " << error;
    EXPECT_EQ(status.kind, c.kind) << c.what;
    EXPECT_EQ(status.size, c.size) << c.what;
    EXPECT_EQ(platform->Write(kStandardOutput, "out\r\n", 5, &error), 5) << c.what;
  }
  char piped[8] = {};
  DWORD got = 0;
  EXPECT_NE(ReadFile(pipe_read, piped, sizeof piped, &got, nullptr), 0);
  EXPECT_EQ(std::string(piped, got), "out\r\n");
  for (const HANDLE handle : {file, pipe_read, pipe_write, null}) CloseHandle(handle);
  // The write began at the handle's position, 0, and neither emptied the file nor went to its end:
  // 5 bytes replace "12345" and "67" remains.
  EXPECT_EQ(Bytes(L"OUT"), "out\r\n67");
}

// A missing standard stream fails as a closed one; a pipe whose reader has
// gone fails its writes.
TEST_F(Win32PlatformTest, MissingOrBrokenStandardOutputFailsItsWrites) {
  HANDLE pipe_read = INVALID_HANDLE_VALUE;
  HANDLE pipe_write = INVALID_HANDLE_VALUE;
  ASSERT_NE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0), 0);
  // With the reading end gone, a write to the other end fails at once instead of waiting for room,
  // and the system's error becomes EPIPE.
  CloseHandle(pipe_read);
  struct Case {
    const char* what;
    HANDLE handle;
    int error;
  };
  const Case cases[] = {
      {"missing", nullptr, EBADF},
      {"a pipe without reader", pipe_write, EPIPE},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Platform> platform = PlatformWithStandardOutput(c.handle);
    int error = 0;
    EXPECT_EQ(platform->Write(kStandardOutput, "out\r\n", 5, &error), -1) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  const std::unique_ptr<Platform> platform = PlatformWithStandardOutput(nullptr);
  FileStatus status;
  int error = 0;
  EXPECT_FALSE(platform->StatHandle(kStandardOutput, &status, &error));
  EXPECT_EQ(error, EBADF);
  EXPECT_TRUE(platform->Close(kStandardOutput, &error));  // never closed
  CloseHandle(pipe_write);
}

// One lock per directory, whatever the spelling of its path, within one
// process as between processes; Close gives it back.
TEST_F(Win32PlatformTest, LockIsOnePerDirectoryWhateverItsSpelling) {
  ASSERT_NE(CreateDirectoryW(Wide(L"SPOOL").c_str(), nullptr), 0);
  ASSERT_NE(CreateDirectoryW(Wide(L"OTHER").c_str(), nullptr), 0);
  MakeFile(L"FILE", "x");
  int error = 0;
  const int lock = platform_->LockDirectory(Path("SPOOL"), &error);
  ASSERT_GE(lock, 0) << error;
  for (const std::string& spelling : {Path("SPOOL"), Path("SPOOL/"), Path("spool"),
                                      Path("./SPOOL//"), root_.string() + "\\SPOOL\\"}) {
    // Cleared in each round, so that the value left by the spelling before cannot satisfy the
    // check.
    error = 0;
    EXPECT_LT(platform_->LockDirectory(spelling, &error), 0) << spelling;
    EXPECT_EQ(error, EWOULDBLOCK) << spelling;
  }
  // Taken while the lock on SPOOL is still held, which shows that the lock belongs to one
  // directory and not to the whole process.
  const int other = platform_->LockDirectory(Path("OTHER"), &error);
  EXPECT_GE(other, 0) << error;
  EXPECT_TRUE(platform_->Close(other, &error));
  EXPECT_TRUE(platform_->Close(lock, &error));
  const int again = platform_->LockDirectory(Path("SPOOL/"), &error);
  EXPECT_GE(again, 0) << error;
  EXPECT_TRUE(platform_->Close(again, &error));

  EXPECT_LT(platform_->LockDirectory(Path("MISSING"), &error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_LT(platform_->LockDirectory(Path("FILE"), &error), 0);
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(Win32PlatformTest, RenameNeverReplaces) {
  MakeFile(L"$NDN1-1.TMP", "notice\r\n");
  MakeFile(L"$NDN0001", "first\r\n");
  int error = 0;
  EXPECT_FALSE(platform_->RenameNoReplace(Path("$NDN1-1.TMP"), Path("$NDN0001"), &error));
  EXPECT_EQ(error, EEXIST);
  // Names differing in letter case only are one name.
  EXPECT_FALSE(platform_->RenameNoReplace(Path("$NDN1-1.TMP"), Path("$ndn0001"), &error));
  EXPECT_EQ(error, EEXIST);
  // Neither refusal may have touched the old file. The source must have survived as well, since
  // the rename that follows moves it.
  EXPECT_EQ(Bytes(L"$NDN0001"), "first\r\n");
  EXPECT_TRUE(platform_->RenameNoReplace(Path("$NDN1-1.TMP"), Path("$NDN0002"), &error)) << error;
  EXPECT_EQ(Bytes(L"$NDN0002"), "notice\r\n");
  EXPECT_FALSE(fs::exists(Wide(L"$NDN1-1.TMP")));
  EXPECT_EQ(platform_->ProcessId(), GetCurrentProcessId());
}

// The words the operator reads after a failure, for the errno values the
// platform makes of the system's errors.
TEST_F(Win32PlatformTest, ErrorTextIsTheCRuntimesWords) {
  struct Case {
    unsigned long win32;
    const char* words;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_SHARING_VIOLATION, "Permission denied"},
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_CRC, "Input/output error"},
      {ERROR_NO_DATA, "Broken pipe"},
      {ERROR_INVALID_HANDLE, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(std::strerror(ErrnoFromWin32(c.win32)), c.words) << c.win32;
  }
}

TEST_F(Win32PlatformTest, PathsPastMaxPathWork) {
  const std::string directory = MakeLongTree();
  const std::string file = directory + "/" + std::string(200, 'F');
  ASSERT_GT(file.size(), 2u * MAX_PATH);
  int error = 0;
  const int handle = platform_->Open(file, OpenMode::kCreateExclusive, &error);
  ASSERT_GE(handle, 0) << error;
  EXPECT_EQ(platform_->Write(handle, "deep\r\n", 6, &error), 6);
  EXPECT_TRUE(platform_->Sync(handle, &error)) << error;
  EXPECT_TRUE(platform_->Close(handle, &error));
  FileStatus status;
  ASSERT_TRUE(platform_->Stat(file, &status, &error)) << error;
  EXPECT_EQ(status.size, 6);
  EXPECT_TRUE(platform_->Link(file, directory + "/LINK", &error)) << error;
  EXPECT_FALSE(platform_->Link(file, directory + "/LINK", &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Listing(directory), (std::vector<std::string>{std::string(200, 'F'), "LINK"}));
  EXPECT_TRUE(platform_->Remove(file, &error)) << error;
  EXPECT_TRUE(platform_->Remove(directory + "/LINK", &error)) << error;
  EXPECT_EQ(SystemPath(file).rfind(L"\\\\?\\", 0), 0u);
}

// The "\\?\" path the system is handed: every name as it is given, with
// only the directory a relative name starts from taken from the system.
TEST(Win32SystemPathTest, FullPathOfTheExactNames) {
  const std::wstring cwd = fs::current_path().wstring();
  const std::wstring drive = cwd.substr(0, 2);
  ASSERT_EQ(drive[1], L':') << Utf16Units(cwd);
  const std::wstring here = L"\\\\?\\" + cwd + (cwd.ends_with(L"\\") ? L"" : L"\\");
  struct Case {
    std::string path;
    std::wstring system;
  };
  const Case cases[] = {
      {"SPOOL/BOB", here + L"SPOOL\\BOB"},
      {"SPOOL\\bob ", here + L"SPOOL\\bob "},
      {"SPOOL\\bob.", here + L"SPOOL\\bob."},
      {"./SPOOL//X/../BOB", here + L"SPOOL\\BOB"},
      {"SPOOL/", here + L"SPOOL\\"},
      {"\\UUPLUS\\LIB\\ALIASES", L"\\\\?\\" + drive + L"\\UUPLUS\\LIB\\ALIASES"},
      {"/UUPLUS/SPOOL/MAIL/", L"\\\\?\\" + drive + L"\\UUPLUS\\SPOOL\\MAIL\\"},
      {"\\..\\..\\X", L"\\\\?\\" + drive + L"\\X"},
      {"Q:\\BBS\\MGI\\..\\OUT.", L"\\\\?\\Q:\\BBS\\OUT."},
      {"Q:/", L"\\\\?\\Q:\\"},
      {"\\\\server\\share\\MAIL\\BOB ", L"\\\\?\\UNC\\server\\share\\MAIL\\BOB "},
      {"\\\\?\\C:\\as is", L"\\\\?\\C:\\as is"},
      {"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      // Names of devices stay the devices.
      {"NUL", L"NUL"},
      {"\x90T\x94", here + L"\x00C9T\x00F6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemPath(c.path), c.system) << c.path;
  }
}

TEST_F(Win32PlatformTest, PositionedReadAndTruncateLeaveThePositionAlone) {
  MakeFile(L"F", "0123456789");
  int error = 0;
  const int handle = platform_->Open(Path("F"), OpenMode::kReadWrite, &error);
  ASSERT_GE(handle, 0) << error;
  char data[4];
  ASSERT_EQ(platform_->Read(handle, data, 2, &error), 2);
  EXPECT_EQ(platform_->ReadAt(handle, 6, data, 4, &error), 4);
  EXPECT_EQ(std::string(data, 4), "6789");
  EXPECT_EQ(platform_->ReadAt(handle, 10, data, 4, &error), 0);
  // The cut leaves the position at the new end.
  EXPECT_TRUE(platform_->Truncate(handle, 8, &error));
  EXPECT_EQ(platform_->Write(handle, "!", 1, &error), 1);
  EXPECT_TRUE(platform_->Close(handle, &error));
  EXPECT_EQ(Bytes(L"F"), "01234567!");
}

TEST_F(Win32PlatformTest, FileHeldWithoutSharingIsRefusedWithFailure5) {
  MakeFile(L"HELD", "x");
  // Share mode 0 refuses others who want to read, write or delete while this handle is open. The
  // sharing violation becomes EACCES and then failure number 5.
  const HANDLE held =
      CreateFileW(Wide(L"HELD").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenFailure(Path("HELD"), OpenMode::kRead), kFailureAccessDenied);
  int error = 0;
  FileStatus status;
  EXPECT_TRUE(platform_->Stat(Path("HELD"), &status, &error));  // the look needs no sharing
  CloseHandle(held);
}

// A second handle on a spool file in each share mode, as another program
// holds it: only one that shares deleting lets the file be removed, which
// the check learns without removing it.
TEST_F(Win32PlatformTest, CheckRemovableAsksTheHoldersSharing) {
  MakeFile(L"HELD", "mail\r\n");
  struct Case {
    const char* what;
    DWORD share;
    bool removable;
  };
  const Case cases[] = {
      {"no sharing", 0, false},
      {"read sharing", FILE_SHARE_READ, false},
      {"read and write sharing (fopen)", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"read, write and delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE held = CreateFileW(Wide(L"HELD").c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    int error = 0;
    EXPECT_EQ(platform_->CheckRemovable(Path("HELD"), &error), c.removable);
    if (!c.removable) {
      EXPECT_EQ(error, EACCES);
      EXPECT_EQ(FailureNumber(error, Path("HELD")), kFailureAccessDenied);
    }
    CloseHandle(held);
    EXPECT_EQ(Bytes(L"HELD"), "mail\r\n");
  }
  int error = 0;
  EXPECT_TRUE(platform_->CheckRemovable(Path("HELD"), &error)) << error;
  EXPECT_FALSE(platform_->CheckRemovable(Path("GONE"), &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(Win32PlatformTest, MakeDirectoryMakesANameThatIsFree) {
  MakeFile(L"FILE", "x");
  int error = 0;
  EXPECT_TRUE(platform_->MakeDirectory(Path("HOLD"), &error)) << error;
  EXPECT_TRUE(fs::is_directory(Wide(L"HOLD")));
  EXPECT_TRUE(platform_->MakeDirectory(Path("HOLD/20260101-000000"), &error)) << error;
  for (const std::string& taken : {Path("HOLD"), Path("hold"), Path("FILE")}) {
    EXPECT_FALSE(platform_->MakeDirectory(taken, &error)) << taken;
    EXPECT_EQ(error, EEXIST) << taken;
  }
  EXPECT_FALSE(platform_->MakeDirectory(Path("MISSING/HOLD"), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_->MakeDirectory(Path("FILE/HOLD"), &error));
  EXPECT_EQ(error, ENOTDIR);
}

// Names that Windows rewrites when they are handed over plainly (a trailing
// blank or dot is dropped, so "bob " would open BOB), made through "\\?\"
// paths as NTFS, POSIX tools and file shares can make them: each is listed,
// read, looked at and removed as itself.
TEST_F(Win32PlatformTest, NamesAreUsedExactlyAsListed) {
  const std::wstring exact = L"\\\\?\\" + root_.wstring() + L"\\";
  for (const auto& [name, bytes] : {std::pair<std::wstring, std::string>{L"BOB", "upper"},
                                    {L"bob ", "blank"},
                                    {L"bob.", "dot"}}) {
    const HANDLE file = CreateFileW((exact + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
  }
  EXPECT_EQ(Listing(root_.generic_string()), (std::vector<std::string>{"BOB", "bob ", "bob."}));
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"bob ", "blank"}, {"bob.", "dot"}, {"BOB", "upper"}}) {
    int error = 0;
    FileStatus status;
    const int handle = OpenFile(Path(name), OpenMode::kRead, &status, &error);
    ASSERT_GE(handle, 0) << name << " " << error;
    char data[16];
    const long got = platform_->Read(handle, data, sizeof data, &error);
    EXPECT_EQ(std::string(data, got > 0 ? static_cast<std::size_t>(got) : 0), bytes) << name;
    EXPECT_TRUE(platform_->Close(handle, &error));
    ASSERT_TRUE(platform_->Stat(Path(name), &status, &error)) << name;
    EXPECT_EQ(status.size, static_cast<std::int64_t>(bytes.size())) << name;
  }
  int error = 0;
  EXPECT_TRUE(platform_->RenameNoReplace(Path("bob "), Path("bob .$MS"), &error)) << error;
  EXPECT_TRUE(platform_->Remove(Path("bob .$MS"), &error)) << error;
  EXPECT_TRUE(platform_->Remove(Path("bob."), &error)) << error;
  EXPECT_EQ(Listing(root_.generic_string()), (std::vector<std::string>{"BOB"}));
  EXPECT_EQ(Bytes(L"BOB"), "upper");
}

TEST_F(Win32PlatformTest, OpenFilesShareReadingWritingAndDeleting) {
  MakeFile(L"SPOOLED", "mail\r\n");
  int error = 0;
  const int handle = platform_->Open(Path("SPOOLED"), OpenMode::kRead, &error);
  ASSERT_GE(handle, 0) << error;
  // The gateway may append to the file and delete it while it is read.
  const HANDLE other = CreateFileW(Wide(L"SPOOLED").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(other);
  EXPECT_NE(DeleteFileW(Wide(L"SPOOLED").c_str()), 0) << GetLastError();
  EXPECT_TRUE(platform_->Close(handle, &error));
}

// The platform made while standard error is `handle`.
std::unique_ptr<Platform> PlatformWithStandardError(HANDLE handle) {
  // The same exchange as for standard output. What WriteConsole writes goes to the handle that was
  // standard error when the platform was made.
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, handle);
  std::unique_ptr<Platform> platform = NewWin32Platform();
  SetStdHandle(STD_ERROR_HANDLE, saved);
  return platform;
}

TEST_F(Win32PlatformTest, RedirectedConsoleEndsLinesInCrLf) {
  const HANDLE file = CreateFileW(Wide(L"CONSOLE").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    const std::unique_ptr<Platform> platform = PlatformWithStandardError(file);
    const ConsoleInfo console = platform->DescribeConsole();
    EXPECT_FALSE(console.terminal);
    EXPECT_FALSE(console.utf8);
    EXPECT_EQ(console.width, 0);
    EXPECT_FALSE(console.echoes_control_characters);
    platform->WriteConsole("scanning\n\n");
    platform->WriteConsole("\xFE raw \r\x1b[K\n");
  }
  CloseHandle(file);
  EXPECT_EQ(Bytes(L"CONSOLE"), "scanning\r\n\r\n\xFE raw \r\x1b[K\r\n");
}

// The characters of the first `count` cells of `row` of a screen buffer.
std::wstring RowText(HANDLE screen, SHORT row, DWORD count) {
  std::wstring text(count, L'\0');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, text.data(), count, COORD{0, row}, &read);
  // Cut to what was read. When the call fails that is nothing, and the empty string fails the
  // comparison in the test.
  text.resize(read);
  return text;
}

// Gives the process a console of its own (one it may already have counts
// when it works); false when none can be had.
bool HaveOwnConsole() {
  // Tried once per process and the answer kept. AllocConsole fails while a console is attached, so
  // a second try would throw away the console the first one made.
  static const bool had = [] {
    if (AllocConsole() != 0) return true;
    // wine attaches a console program to a console that cannot be used
    // without a display; a new one takes console control events at least.
    FreeConsole();
    return AllocConsole() != 0;
  }();
  return had;
}

TEST(Win32ConsoleTest, ConsoleShowsGlyphsAndClearsTheRowEnd) {
  if (!HaveOwnConsole()) GTEST_SKIP() << "no console to be had: " << GetLastError();
  const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || GetConsoleMode(screen, &mode) == 0) {
    // So under wine without a display: see the README's Windows section.
    GTEST_SKIP() << "no usable screen buffer: " << GetLastError();
  }
  // A buffer wider than its window, which scrolls sideways.
  ASSERT_NE(SetConsoleScreenBufferSize(screen, COORD{120, 50}), 0) << GetLastError();
  const SMALL_RECT window{0, 0, 59, 24};
  ASSERT_NE(SetConsoleWindowInfo(screen, TRUE, &window), 0) << GetLastError();
  {
    const std::unique_ptr<Platform> platform = PlatformWithStandardError(screen);
    const ConsoleInfo console = platform->DescribeConsole();
    ASSERT_TRUE(console.terminal);
    EXPECT_TRUE(console.utf8);
    EXPECT_EQ(console.width, 60);
    EXPECT_FALSE(console.echoes_control_characters);
    platform->WriteConsole("scanning SPOOL/\xE2\x94\x80\xE2\x96\xA0 and more");
    platform->WriteConsole("\rnext\x1b[K");
    platform->WriteConsole(
        "\n\xC3\x84"
        "nd\n");
  }
  EXPECT_EQ(RowText(screen, 0, 8), L"next    ");
  EXPECT_EQ(RowText(screen, 1, 3), L"\x00C4nd");
  CloseHandle(screen);
}

TEST(Win32StopTest, TypedCtrlCIsRecordedOnly) {
  if (!HaveOwnConsole()) GTEST_SKIP() << "no console to be had: " << GetLastError();
  CatchInterrupts();
  const std::unique_ptr<Platform> platform = NewWin32Platform();
  // Makes sure that no stop is left from before, since it would be mistaken for the one raised
  // next.
  EXPECT_EQ(platform->TakeStopSignal(), StopSignal::kNone);
  // Group 0 sends the event to all processes that share this console, which is why the test wants
  // a console of its own: on a shared one the Ctrl-C would reach the program that started the
  // tests.
  ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
  // The handler runs on a thread of its own.
  StopSignal taken = StopSignal::kNone;
  // Looks every 20 ms and gives up after 100 rounds, about 2 seconds, so that an event that never
  // arrives fails the test and does not hang it.
  for (int wait = 0; wait < 100 && taken == StopSignal::kNone; ++wait) {
    Sleep(20);
    taken = platform->TakeStopSignal();
  }
  EXPECT_EQ(taken, StopSignal::kInterrupt);
  EXPECT_EQ(platform->TakeStopSignal(), StopSignal::kNone);  // taken once
}

// The stop taken after the handler saw `events`, one after the other, each
// on a thread of its own as the system calls it; handlers that do not
// return (a closing, a shutdown) are left to the end of the process.
StopSignal StopAfter(Platform& platform, std::initializer_list<DWORD> events) {
  for (const DWORD event : events) {
    std::thread([event] { HandleConsoleControl(event); }).detach();
    // The pause lets one event be recorded before the next thread starts. Without it two events
    // could arrive in either order and the case of the first of two would pass or fail by chance.
    Sleep(50);
  }
  StopSignal taken = StopSignal::kNone;
  // Waits about a second at most. A log-off uses up the whole time, since the absence of a stop
  // can only be shown by waiting for one.
  for (int wait = 0; wait < 100 && taken == StopSignal::kNone; ++wait) {
    taken = platform.TakeStopSignal();
    if (taken == StopSignal::kNone) Sleep(10);
  }
  return taken;
}

TEST(Win32StopTest, ConsoleEventsAreTheirStops) {
  struct Case {
    const char* what;
    std::initializer_list<DWORD> events;
    StopSignal stop;
  };
  const Case cases[] = {
      {"Ctrl-C", {CTRL_C_EVENT}, StopSignal::kInterrupt},
      {"Ctrl-Break", {CTRL_BREAK_EVENT}, StopSignal::kInterrupt},
      {"console closed", {CTRL_CLOSE_EVENT}, StopSignal::kHangUp},
      {"shutdown", {CTRL_SHUTDOWN_EVENT}, StopSignal::kTerminate},
      // A log-off does not say whose.
      {"log-off", {CTRL_LOGOFF_EVENT}, StopSignal::kNone},
      {"the first of two", {CTRL_SHUTDOWN_EVENT, CTRL_C_EVENT}, StopSignal::kTerminate},
  };
  const std::unique_ptr<Platform> platform = NewWin32Platform();
  for (const Case& c : cases) {
    EXPECT_EQ(StopAfter(*platform, c.events), c.stop) << c.what;
    // After a shutdown and a Ctrl-C this shows that the second event was dropped and not kept for
    // later. It also leaves the record empty for the next case.
    EXPECT_EQ(platform->TakeStopSignal(), StopSignal::kNone) << c.what;
  }
  // Handled and stopping are two things: a log-off counts as handled although it records no stop,
  // while an unknown event is handed back with false for another handler.
  EXPECT_TRUE(HandleConsoleControl(CTRL_LOGOFF_EVENT));
  EXPECT_FALSE(HandleConsoleControl(0x7F));  // no event of the console's
}

// A named pipe that nothing is written to: reading it waits for ever.
class SilentPipe {
 public:
  explicit SilentPipe(const std::wstring& name)
      : server_(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr)) {
    EXPECT_NE(server_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  ~SilentPipe() { CloseHandle(server_); }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;

  // Ends a wait that no stop ended, so that the test fails instead of hanging.
  void Unblock() {
    DWORD put = 0;
    // With these 4 bytes the waiting read returns 4 and not -1, so the test's expectation fails
    // and the run goes on.
    WriteFile(server_, "late", 4, &put, nullptr);
  }

 private:
  HANDLE server_;
};

std::wstring UniquePipeName() {
  // The process id keeps apart runs that go on at the same time, and the tick count keeps apart
  // two calls of one run that lie further from each other than the clock's step of some
  // milliseconds.
  return L"\\\\.\\pipe\\mailsift-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
}

// A stop ends a read that waits, whether the stop came before the read
// began or while it waited, and the stop is then there to be taken.
TEST(Win32StopTest, StopEndsAReadThatWaits) {
  for (const bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stop before the read" : "stop during the read");
    const std::wstring name = UniquePipeName();
    SilentPipe pipe(name);
    const std::unique_ptr<Platform> platform = NewWin32Platform();
    std::string path;
    // Open takes names in code page 437, so the pipe's name goes back through the conversion. It
    // is plain ASCII and loses nothing.
    ASSERT_TRUE(Cp437FromWide(name, &path));
    int error = 0;
    const int handle = platform->Open(path, OpenMode::kRead, &error);
    ASSERT_GE(handle, 0) << error;
    FileStatus status;
    ASSERT_TRUE(platform->StatHandle(handle, &status, &error));
    EXPECT_EQ(status.kind, FileKind::kOther);
    std::thread stop([stop_first] {
      if (!stop_first) Sleep(200);
      HandleConsoleControl(CTRL_C_EVENT);
    });
    // Time for the other thread to record the stop before the read begins. In the other round that
    // thread sleeps 200 ms, by which time the read is already waiting.
    if (stop_first) Sleep(100);
    std::thread watchdog([&pipe] {
      Sleep(10'000);
      pipe.Unblock();
    });
    watchdog.detach();
    char data[16];
    EXPECT_EQ(platform->Read(handle, data, sizeof data, &error), -1);
    EXPECT_EQ(error, EINTR);
    // EINTR only reports that a stop is there; the signal itself stays until it is taken. It is
    // taken before the thread is joined, as waiting reads are cancelled until then, and a stop
    // left over would end the first read of the next round.
    EXPECT_EQ(platform->TakeStopSignal(), StopSignal::kInterrupt);
    stop.join();
    EXPECT_TRUE(platform->Close(handle, &error));
  }
}

// The stored bytes of a write that a stop ended, or -1 with EINTR when
// none were.
TEST(Win32StopTest, StopEndsAWriteThatWaits) {
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  // The size is only a hint that the system may round up, so the test does not count on a pipe of
  // one byte but writes far more than a pipe would hold.
  ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 1), 0);
  const std::unique_ptr<Platform> platform = PlatformWithStandardOutput(writer);
  std::thread stop([] {
    Sleep(200);
    HandleConsoleControl(CTRL_C_EVENT);
  });
  // 16 << 20 is 16777216 bytes. No one reads from the pipe, so the write fills it and then waits
  // until the stop ends it.
  const std::string data(16 << 20, 'x');  // more than the pipe holds
  int error = 0;
  const long put = platform->Write(kStandardOutput, data.data(), data.size(), &error);
  // How much was stored depends on the pipe's buffer, so only the bounds are checked. A partial
  // count is a success that the caller has to continue or give up; with nothing stored the result
  // must be -1 with EINTR and never 0.
  EXPECT_LT(put, static_cast<long>(data.size()));
  if (put <= 0) {
    EXPECT_EQ(put, -1);
    EXPECT_EQ(error, EINTR);
  }
  // The stop must be there to take after a partial write too, where no error told the caller of
  // it.
  EXPECT_EQ(platform->TakeStopSignal(), StopSignal::kInterrupt);
  stop.join();
  CloseHandle(reader);
  CloseHandle(writer);
}

}  // namespace
}  // namespace mailsift
