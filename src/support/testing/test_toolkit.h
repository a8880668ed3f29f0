// What many tests need: a check that an action stops the run, whole files
// and their CR LF lines, the standard site as files (for a directory on disk
// or the in-memory platform), and the notice with the default text.
#ifndef MAILSIFT_SUPPORT_TESTING_TEST_TOOLKIT_H_
#define MAILSIFT_SUPPORT_TESTING_TEST_TOOLKIT_H_

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/testing/fake_platform.h"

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

// The files of a ready site: SPLITM.CFG naming SPOOL/, PW/,
// gate.example.com, bbs.example.com and LogName `log_name`; UUBBOUT.CFG
// naming OUT/; an EXCEPT of `except` and a PASSWORD of `password` (exact
// bytes each); and the empty directories SPOOL and OUT.
struct SiteLayout {
  std::map<std::string, std::string> files;  // path -> bytes
  std::vector<std::string> directories;
};
SiteLayout StandardSite(const std::string& except = "BOB\r\n",
                        const std::string& password = "alice:x:Sysop:\r\nbob:x:Bob:\r\n",
                        const std::string& log_name = "*");

// Puts `layout` on the in-memory platform.
void Build(const SiteLayout& layout, FakePlatform& fake);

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
