// The real Windows program started the Windows way: what only the Windows
// build can show end to end.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "e2e/support/win32_process.h"
#include "support/testing/system_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;
using testing::Banner;
using testing::HaveOwnConsole;
using testing::Launch;
using testing::Running;
using testing::RunResult;
using testing::Site;
using testing::Stream;

const char kMessage[] =
    "From a@b.example Mon Jan  2 10:00:00 1995\r\nFrom: <a@b.example>\r\n\r\nHi.\r\n";

// A site whose password directory is a directory of named pipes, so that
// its EXCEPT is a pipe nothing is written to: a run waits in its read,
// holding the spool directory's lock, until a stop ends it.
class BlockingSite {
 public:
  BlockingSite()
      : pipes_("\\\\.\\pipe\\mailsift-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64()) + "\\") {
    site_.Build({.passwords = pipes_, .files = {{"SPOOL/BOB", kMessage}}});
    // One instance for the look that tells whether EXCEPT is there, one for
    // the read.
    for (HANDLE& server : servers_) {
      server = CreateNamedPipeA(
          (pipes_ + "EXCEPT").c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
          PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
      EXPECT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    }
  }
  ~BlockingSite() {
    for (const HANDLE server : servers_) CloseHandle(server);
  }

  const Site& site() const { return site_; }

  // Waits until a run has opened EXCEPT for its read, and a little more, so
  // that it waits in the read.
  bool WaitUntilReading() const {
    for (const HANDLE server : servers_) {
      OVERLAPPED connected{};
      connected.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      bool done = ConnectNamedPipe(server, &connected) != 0 ||
                  GetLastError() == ERROR_PIPE_CONNECTED || GetLastError() == ERROR_NO_DATA;
      if (!done && GetLastError() == ERROR_IO_PENDING) {
        done = WaitForSingleObject(connected.hEvent, 20'000) == WAIT_OBJECT_0;
      }
      CloseHandle(connected.hEvent);
      if (!done) {
        ADD_FAILURE() << "the run never opened EXCEPT: " << GetLastError();
        return false;
      }
    }
    Sleep(300);
    return true;
  }

 private:
  Site site_;
  std::string pipes_;
  HANDLE servers_[2] = {};
};

// The real program, started the Windows way.
TEST(Win32RunTest, CommandLineWordsArriveInCp437) {
  // "\x94" is ö: the ANSI code page would hand it over as another byte.
  for (const std::string& postmaster : {std::string("J\x94rg"), std::string("a\\\"b\\")}) {
    SCOPED_TRACE(postmaster);
    Site site;
    site.Standard("BOB\r\n", "pm:x:" + postmaster + ":\r\n");
    site.File("SPOOL/BOB", kMessage);
    const RunResult result = site.Run({postmaster});
    ASSERT_EQ(result.exit_code, 0) << result.console;
    const std::string notice = site.Read("OUT/$NDN0001");
    EXPECT_NE(notice.find("{MBBS: " + postmaster + "}\r\n"), std::string::npos) << notice;
  }
}

TEST(Win32RunTest, SpoolEntriesNamedAsDevicesArePassedOver) {
  Site site;
  site.Standard("CON\r\nNUL\r\nBOB\r\n");
  site.File("SPOOL/BOB", kMessage);
  for (const wchar_t* device : {L"CON", L"NUL"}) {
    const std::wstring name =
        L"\\\\?\\" + (fs::path(site.root()) / "SPOOL").wstring() + L"\\" + device;
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
  }
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_NE(result.console.find("1 spool files examined:"), std::string::npos) << result.console;
  EXPECT_EQ(result.console.find("SPOOL/CON"), std::string::npos) << result.console;
  EXPECT_TRUE(site.Exists("OUT/$NDN0001"));
  for (const wchar_t* device : {L"CON", L"NUL"}) {
    DeleteFileW(
        (L"\\\\?\\" + (fs::path(site.root()) / "SPOOL").wstring() + L"\\" + device).c_str());
  }
}

// Files made and removed through "\\?\" paths, which keep a trailing blank
// or dot that a plain name would lose; whatever a run left of them goes
// with this.
class ExactFiles {
 public:
  explicit ExactFiles(const fs::path& directory)
      : directory_(L"\\\\?\\" + directory.wstring() + L"\\") {}
  ~ExactFiles() {
    for (const std::wstring& name : names_) DeleteFileW((directory_ + name).c_str());
  }
  ExactFiles(const ExactFiles&) = delete;
  ExactFiles& operator=(const ExactFiles&) = delete;

  void Make(const std::wstring& name, const std::string& bytes) {
    names_.push_back(name);
    const HANDLE file = CreateFileW((directory_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
  }

 private:
  std::wstring directory_;
  std::vector<std::wstring> names_;
};

std::string MessageFrom(const std::string& address) {
  return "From " + address + " Mon Jan  2 10:00:00 1995\r\nFrom: <" + address + ">\r\n\r\nHi.\r\n";
}

// How many of the notices in OUT are sent to `address`.
int NoticesTo(const Site& site, const std::string& address) {
  int count = 0;
  for (const auto& [path, notice] : site.FilesIn("OUT/")) {
    if (notice.find("To: IN: " + address + "\r\n") != std::string::npos) ++count;
  }
  return count;
}

// Beside BOB, the entries "bob " and "bob." (which NTFS holds when POSIX
// tools, file shares or "\\?\" paths make them) are each read, answered
// and deleted as themselves: handed over plainly, Windows would drop the
// blank and the dot and answer and delete BOB's mail in their place.
TEST(Win32RunTest, SpoolFilesAreTakenByTheirExactNames) {
  Site site;
  site.Build({.ftp_name = "ftp"});
  const fs::path spool = fs::path(site.root()) / "SPOOL";
  ExactFiles files(spool);
  files.Make(L"BOB", MessageFrom("a@one.example"));
  files.Make(L"bob ", MessageFrom("b@two.example"));
  files.Make(L"bob.", MessageFrom("c@three.example"));
  // BOB and "bob." are the excluded user BOB, "bob " the unknown "BOB ".
  const RunResult result = site.Run({"/ALL"});
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_NE(result.console.find("3 spool files examined:"), std::string::npos) << result.console;
  EXPECT_EQ(site.FilesIn("OUT/").size(), 3u) << result.console;
  for (const char* address : {"a@one.example", "b@two.example", "c@three.example"}) {
    EXPECT_EQ(NoticesTo(site, address), 1) << address << "\n" << result.console;
  }
  EXPECT_TRUE(fs::is_empty(spool)) << result.console;
}

// The drive the tests put a root of their own on: no other test sees what
// lies at its root, the alias file \UUPLUS\LIB\ALIASES above all.
constexpr char kTestDrive[] = MAILSIFT_TEST_DRIVE;

// A gateway laid out at the root of the tests' drive, its settings
// starting at that root: the gateway's folder \BBS\MGI with its password
// folder INTERNET and its outbound folder OUTBOUND, and \UUPLUS with the
// spool and the alias file. Removed when it goes.
class GatewayAtTheRoot {
 public:
  GatewayAtTheRoot(const std::string& spool, const std::string& passwords,
                   const std::string& outbound)
      : root_(std::string(kTestDrive) + "\\") {
    Clear();
    File("BBS/MGI/SPLITM.CFG", spool + "\r\n\r\ngate.example.com\r\n\r\n\r\n" + passwords +
                                   "\r\nbbs.example.com\r\nMAILSIFT.LOG\r\n");
    File("BBS/MGI/UUBBOUT.CFG", outbound + "\r\n");
    File("BBS/MGI/FTP.CFG", "FTPNAME: ftp\r\n");
    File("BBS/MGI/INTERNET/EXCEPT", "BOB\r\n");
    File("BBS/MGI/INTERNET/PASSWORD", "sysop:x:Sysop:\r\nbob:x:Bob:\r\n");
    fs::create_directories(root_ / "BBS/MGI/OUTBOUND");
    File("UUPLUS/LIB/ALIASES", "ALIAS WEBMASTR\r\n");
    File("UUPLUS/SPOOL/MAIL/BOB", MessageFrom("a@one.example"));
    File("UUPLUS/SPOOL/MAIL/CAROL", MessageFrom("b@two.example"));
    File("UUPLUS/SPOOL/MAIL/WEBMASTR", MessageFrom("c@three.example"));
  }
  ~GatewayAtTheRoot() { Clear(); }

  // A run with /ALL in the gateway's folder.
  RunResult Run() const { return testing::RunIn((root_ / "BBS" / "MGI").string(), {"/ALL"}); }

  bool Exists(const std::string& path) const { return fs::exists(root_ / path); }
  std::string Read(const std::string& path) const { return testing::ReadWholeFile(root_ / path); }

 private:
  void File(const std::string& path, const std::string& bytes) const {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }
  void Clear() const {
    std::error_code ignored;
    for (const char* top : {"UUPLUS", "BBS"}) fs::remove_all(root_ / top, ignored);
  }

  fs::path root_;
};

// Settings that start at the root of the current drive, and the alias file
// at its fixed place there, are read on that drive, whichever separators
// they are written with and whether or not they end in one.
TEST(Win32RunTest, RootRelativeSettingsLieOnTheCurrentDrive) {
  if (std::string(kTestDrive).empty()) {
    GTEST_SKIP() << "no drive of the tests' own (MAILSIFT_TEST_DRIVE; see the README)";
  }
  struct Case {
    const char* spool;
    const char* passwords;
    const char* outbound;
    const char* spool_file;  // BOB as the console names it
  };
  const Case cases[] = {
      {"\\UUPLUS\\SPOOL\\MAIL\\", "\\BBS\\MGI\\INTERNET\\", "\\BBS\\MGI\\OUTBOUND\\",
       "\\UUPLUS\\SPOOL\\MAIL\\BOB"},
      {"\\UUPLUS\\SPOOL\\MAIL", "\\BBS\\MGI\\INTERNET", "\\BBS\\MGI\\OUTBOUND",
       "\\UUPLUS\\SPOOL\\MAIL\\BOB"},
      {"/UUPLUS/SPOOL/MAIL/", "/BBS/MGI/INTERNET/", "/BBS/MGI/OUTBOUND/", "/UUPLUS/SPOOL/MAIL/BOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spool);
    const GatewayAtTheRoot gateway(c.spool, c.passwords, c.outbound);
    const RunResult result = gateway.Run();
    const std::string& console = result.console;
    EXPECT_EQ(result.exit_code, 0) << console;
    EXPECT_NE(console.find(" * Appending Postmaster Aliases (1) *\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find(std::string(c.spool_file) + " deleted\n"), std::string::npos) << console;
    EXPECT_NE(console.find("3 spool files examined:\n"), std::string::npos) << console;
    // BOB excluded, CAROL unknown; WEBMASTR a postmaster alias, kept.
    EXPECT_TRUE(gateway.Exists("BBS/MGI/OUTBOUND/$NDN0001")) << console;
    EXPECT_TRUE(gateway.Exists("BBS/MGI/OUTBOUND/$NDN0002")) << console;
    EXPECT_FALSE(gateway.Exists("BBS/MGI/OUTBOUND/$NDN0003")) << console;
    EXPECT_FALSE(gateway.Exists("UUPLUS/SPOOL/MAIL/BOB"));
    EXPECT_FALSE(gateway.Exists("UUPLUS/SPOOL/MAIL/CAROL"));
    EXPECT_TRUE(gateway.Exists("UUPLUS/SPOOL/MAIL/WEBMASTR"));
    EXPECT_NE(gateway.Read("BBS/MGI/MAILSIFT.LOG").find("incoming mail to BOB"), std::string::npos);
  }
}

// Ctrl-C typed while a run waits in a read (of a pipe here, as of a
// console or a network name elsewhere) ends the run at once, as on POSIX.
TEST(Win32RunTest, CtrlCEndsARunWaitingInARead) {
  if (!HaveOwnConsole()) GTEST_SKIP() << "no console to be had: " << GetLastError();
  // The test shares its console with the run, and lets the Ctrl-C pass.
  SetConsoleCtrlHandler([](DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }, TRUE);
  BlockingSite blocking;
  Launch launch;
  launch.while_running = [&](const Running&) {
    if (blocking.WaitUntilReading()) {
      ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
    }
  };
  const RunResult result = blocking.site().Run({}, launch);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, Banner() + "^C\n");
  EXPECT_TRUE(fs::is_empty(fs::path(blocking.site().root()) / "OUT"));
  EXPECT_TRUE(blocking.site().Exists("SPOOL/BOB"));
}

// The spool directory's lock is held while a run works, keeps a second run
// out, and goes with the process however it ends.
TEST(Win32RunTest, SpoolLockGoesWithTheProcessThatHeldIt) {
  BlockingSite blocking;
  const Site& site = blocking.site();
  Launch launch;
  launch.while_running = [&](const Running& first) {
    ASSERT_TRUE(blocking.WaitUntilReading());
    const RunResult second = site.Run();
    EXPECT_EQ(second.exit_code, 75);
    EXPECT_EQ(second.console, Banner() +
                                  "\a\n** ERROR: spool directory \"SPOOL/\" is being screened by "
                                  "another run\n");

    const std::unique_ptr<Platform> platform = NewSystemPlatform();
    int error = 0;
    EXPECT_LT(platform->LockDirectory(site.root() + "/SPOOL", &error), 0);
    EXPECT_EQ(error, EWOULDBLOCK);
    first.Kill();
    const int lock = platform->LockDirectory(site.root() + "/SPOOL", &error);
    EXPECT_GE(lock, 0) << error;
    platform->Close(lock, &error);
  };
  site.Run({}, launch);
}

// The log on standard output, which cannot take it: missing, or a pipe
// whose reader has gone. The failure message, which cannot go there
// either, is a console line, and the next line says what failed.
TEST(Win32RunTest, FailureMessageGoesToTheConsoleWhenStandardOutputFails) {
  struct Case {
    const char* what;
    Stream output;
    const char* words;
  };
  const Case cases[] = {
      {"missing", Stream::kClosed, "Bad file descriptor"},
      {"a pipe without reader", Stream::kBrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "");
    site.File("SPOOL/BOB", kMessage);
    Launch launch;
    launch.output = c.output;
    const RunResult result = site.Run({}, launch);
    EXPECT_EQ(result.exit_code, 162);
    const std::string& text = result.console;
    // The record failed after the notice: the file's answer is taken back
    // before the failure is told, and the spool file stays.
    const std::string end = std::string(
                                " Creating NDN to: a@b.example\n"
                                "SPOOL/BOB not answered; kept for the next run\n"
                                "Runtime error 162 at 0001:0164.\n"
                                "mailsift: cannot write to standard output: ") +
                            c.words + "\n";
    ASSERT_GE(text.size(), end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    EXPECT_FALSE(site.Exists("OUT/$NDN0001"));
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
  }
}

// A log that another program holds open without sharing it: failure 5,
// and the name of what failed.
TEST(Win32RunTest, LogHeldWithoutSharingStopsWithFailure5) {
  Site site;
  site.Standard("BOB\r\n", "alice:x:Sysop:\r\nbob:x:Bob:\r\n", "MAILSIFT.LOG");
  site.File("MAILSIFT.LOG", "").File("SPOOL/BOB", kMessage);
  const std::wstring log = (fs::path(site.root()) / "MAILSIFT.LOG").wstring();
  const HANDLE held = CreateFileW(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  const RunResult result = site.Run();
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.standard_output.rfind("Runtime error 005 at ", 0), 0u) << result.standard_output;
  const std::string end = "mailsift: cannot append to \"MAILSIFT.LOG\": Permission denied\n";
  ASSERT_GE(result.console.size(), end.size()) << result.console;
  EXPECT_EQ(result.console.substr(result.console.size() - end.size()), end) << result.console;
  EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
}

// A spool file another program holds open, as the C runtime's fopen opens
// it (reading, sharing read and write): it cannot be deleted, which the run
// learns before its first notice and stops with failure 5, the file kept
// and nothing written. Held with delete sharing it is answered and deleted;
// held without any sharing it cannot even be read.
TEST(Win32RunTest, SpoolFileHeldWithoutDeleteSharingStopsBeforeItsFirstNotice) {
  struct Case {
    DWORD share;
    int exit_code;
    std::string closing;  // the last console lines
  };
  const std::string processing = "Processing email to excluded user BOB@bbs.example.com\n";
  const Case cases[] = {
      {0, 5, "mailsift: cannot open \"SPOOL/BOB\": Permission denied\n"},
      {FILE_SHARE_READ, 5,
       processing + "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n"},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, 5,
       processing + "mailsift: cannot delete \"SPOOL/BOB\": Permission denied\n"},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    Site site;
    site.Standard().File("SPOOL/BOB", kMessage);
    const std::wstring spool = (fs::path(site.root()) / "SPOOL" / "BOB").wstring();
    const HANDLE held =
        CreateFileW(spool.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    const RunResult result = site.Run();
    CloseHandle(held);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.console;
    if (c.exit_code == 0) {
      EXPECT_FALSE(site.Exists("SPOOL/BOB"));
      EXPECT_TRUE(site.Exists("OUT/$NDN0001"));
      continue;
    }
    EXPECT_TRUE(result.console.ends_with(c.closing)) << result.console;
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
    EXPECT_TRUE(site.FilesIn("OUT/").empty());
  }
}

}  // namespace
}  // namespace mailsift
