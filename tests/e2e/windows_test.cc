// The real Windows program started the Windows way: what only the Windows
// build can show end to end.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/support/site.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::Site;

// The real program, started the Windows way.
TEST(Win32RunTest, CommandLineWordsArriveInCp437) {
  // "\x94" is ö: the ANSI code page would hand it over as another byte.
  for (const std::string& postmaster : {std::string("J\x94rg"), std::string("a\\\"b\\")}) {
    SCOPED_TRACE(postmaster);
    Site site;
    site.Standard("BOB\r\n", "pm:x:" + postmaster + ":\r\n");
    site.File("SPOOL/BOB", "From a@b.example Mon Jan  2 10:00:00 1995\r\n\r\nHi.\r\n");
    const RunResult result = site.Run({postmaster});
    ASSERT_EQ(result.exit_code, 0) << result.console;
    const std::string notice = site.Read("OUT/$NDN0001");
    EXPECT_NE(notice.find("{MBBS: " + postmaster + "}\r\n"), std::string::npos) << notice;
  }
}

TEST(Win32RunTest, SpoolEntriesNamedAsDevicesArePassedOver) {
  Site site;
  site.Standard("CON\r\nNUL\r\nBOB\r\n");
  site.File("SPOOL/BOB", "From a@b.example Mon Jan  2 10:00:00 1995\r\n\r\nHi.\r\n");
  for (const wchar_t* device : {L"CON", L"NUL"}) {
    const std::wstring name = L"\\\\?\\" + (fs::path(site.root()) / "SPOOL").wstring() + L"\\" +
                              device;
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
    DeleteFileW((L"\\\\?\\" + (fs::path(site.root()) / "SPOOL").wstring() + L"\\" + device)
                    .c_str());
  }
}

}  // namespace
}  // namespace mailsift
