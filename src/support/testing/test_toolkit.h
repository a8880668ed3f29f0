// What many tests need: a check that an action stops the run, whole files
// and their CR LF lines, the site layout (for a directory on disk or the
// in-memory platform), and the notice with the default text.
#ifndef MAILSIFT_SUPPORT_TESTING_TEST_TOOLKIT_H_
#define MAILSIFT_SUPPORT_TESTING_TEST_TOOLKIT_H_

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/testing/fake_platform.h"
#include "support/testing/scratch_platform.h"

namespace mailsift::testing {

// Runs `action`, which must stop the run with `exit_code`: a run-time
// failure when `is_failure`, a plain stop (as on an interrupt) otherwise.
// `what` names the case in the messages.
void ExpectStop(int exit_code, bool is_failure, const std::function<void()>& action,
                const std::string& what = {});

// Every byte of the file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// `text` cut into its CR LF lines. Fails the test when the text does not end
// with a line end; the rest is then the last line.
std::vector<std::string> SplitLines(const std::string& text);

// Each line followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

// Where the program looks for the alias file, from the root of the file
// system (of the current drive on Windows).
inline constexpr char kAliasFile[] = "/UUPLUS/LIB/ALIASES";

// A gateway site as files: the one description of a site that every test
// builds, on the in-memory platform, in a scratch directory or in a Site of
// the end-to-end tests. The settings are written into the setup files as
// they stand; EXCEPT and PASSWORD lie in PW/, and the directories made are
// `directories`, whatever the settings name, so that a test can name what
// is not there. Every member has an initializer, so that a designated
// initializer may leave out any of them.
struct SiteLayout {
  std::string except = "BOB\r\n";                             // PW/EXCEPT, exact bytes
  std::string password = "alice:x:Sysop:\r\nbob:x:Bob:\r\n";  // PW/PASSWORD, exact bytes
  std::string log_name = "*";    // SPLITM.CFG line 8: "*" for none, "" for standard output
  std::string spool = "SPOOL/";  // SPLITM.CFG line 1
  std::string gateway = "gate.example.com";  // SPLITM.CFG line 3
  std::string passwords = "PW/";             // SPLITM.CFG line 6
  std::string domain = "bbs.example.com";    // SPLITM.CFG line 7
  std::string outbound = "OUT/";             // UUBBOUT.CFG line 1
  std::string ftp_name = "";                 // FTP.CFG's FTPNAME: line; no FTP.CFG when empty
  std::string aliases = "";                  // the alias file at kAliasFile; none when empty
  // More files (spool files, a log, NDN.ASC), or other bytes for a setup
  // file, by path.
  std::map<std::string, std::string> files = {};
  std::vector<std::string> directories = {"SPOOL", "OUT"};

  // The eight lines of SPLITM.CFG; lines 2, 4 and 5 are read by no run.
  std::vector<std::string> SplitmLines() const;
  // Every file of the site by path, with its bytes: the setup files, then
  // `files` in their place.
  std::map<std::string, std::string> AllFiles() const;
};

// Puts `layout` on the in-memory platform or in the scratch directory.
void Build(const SiteLayout& layout, FakePlatform& fake);
void Build(const SiteLayout& layout, ScratchPlatform& scratch);

// The console line of a run that found no NDN.ASC.
inline constexpr char kDefaultTemplateLine[] =
    " * NDN.ASC File not found, using default notice text *\n";

inline constexpr char kDefaultSubject[] = "Subject: Non-Delivery Notification";

// Lines 1 to 6 of a notice to `to`, sent by `postmaster`.
std::string NoticeHead(const std::string& to, const std::string& subject = kDefaultSubject,
                       const std::string& postmaster = "Sysop");

// The default notice text for a message of `date` to `recipient`; its last
// line is cut at 255 bytes as every line the notice writer fills in.
std::string DefaultNoticeText(const std::string& date, const std::string& recipient);

// The copy of a message header at the end of a notice.
std::string HeaderCopy(const std::vector<std::string>& header);

// A whole notice with the default text, from Sysop, with its header copy.
std::string DefaultNotice(const std::string& to, const std::string& date,
                          const std::string& recipient, const std::vector<std::string>& header);

}  // namespace mailsift::testing

#endif  // MAILSIFT_SUPPORT_TESTING_TEST_TOOLKIT_H_
