/*
 * These helpers build a test site and the exact bytes expected from a run. Build takes the files
 * from SiteLayout::AllFiles and puts them on either platform through one template. Expected
 * notices are joined from a head, a text and a header copy, each made by CrLfLines so that every
 * line ends in CR LF.
 */
#include "support/testing/test_toolkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/stop.h"

namespace mailsift::testing {

void ExpectStop(int exit_code, bool is_failure, const std::function<void()>& action,
                const std::string& what) {
  try {
    action();
    // Reached only when the action returned normally. An exception other than RunStop is not
    // caught here and goes on to the caller.
    ADD_FAILURE() << what << ": no stop, expected a stop with " << exit_code;
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, exit_code) << what;
    EXPECT_EQ(stop.is_failure, is_failure) << what;
  }
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "a\r\n\r\nb" gives "a", an empty line and "b", with a test failure for the unfinished "b". Empty
// text gives no lines and no failure, and a lone "\n" stays inside its line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "no line end after: " << text.substr(at);
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> SiteLayout::SplitmLines() const {
  // The position decides the meaning, so the fillers must stay. An empty log_name still yields an
  // eighth line, which is blank.
  return {spool, "unused", gateway, "unused", "unused", passwords, domain, log_name};
}

std::map<std::string, std::string> SiteLayout::AllFiles() const {
  std::map<std::string, std::string> all = {{"SPLITM.CFG", CrLfLines(SplitmLines())},
                                            {"UUBBOUT.CFG", CrLfLines({outbound})},
                                            {"PW/EXCEPT", except},
                                            {"PW/PASSWORD", password}};
  if (!ftp_name.empty()) all["FTP.CFG"] = "FTPNAME: " + ftp_name + "\r\n";
  if (!aliases.empty()) all[kAliasFile] = aliases;
  // This runs last, so that an entry in `files` replaces a setup file whose path is spelled the
  // same.
  for (const auto& [path, bytes] : files) all[path] = bytes;
  return all;
}

namespace {

// The files in the order of their paths, then the directories: on the
// in-memory platform that order is the order of a directory's listing.
template <typename Target>
void BuildOn(const SiteLayout& layout, Target& target) {
  for (const auto& [path, bytes] : layout.AllFiles()) target.AddFile(path, bytes);
  for (const std::string& directory : layout.directories) target.AddDirectory(directory);
}

}  // namespace

void Build(const SiteLayout& layout, FakePlatform& fake) { BuildOn(layout, fake); }

void Build(const SiteLayout& layout, ScratchPlatform& scratch) { BuildOn(layout, scratch); }

std::string NoticeHead(const std::string& to, const std::string& subject,
                       const std::string& postmaster) {
  // The last, empty string makes the blank line that ends the head.
  return CrLfLines({"SMF-70", "MCB-Type: 1", "To: IN: " + to,
                    "From: MBBS@gate.example.com {MBBS: " + postmaster + "}", subject, ""});
}

std::string DefaultNoticeText(const std::string& date, const std::string& recipient) {
  std::string filled = date + " to " + recipient + " was undeliverable.";
  // The limit leaves out the CR LF that is added afterwards. A date of 30 bytes and a recipient of
  // 210 make 30 + 4 + 210 + 19 = 263 bytes, so the last 8, "verable.", are cut.
  if (filled.size() > 255) filled.resize(255);
  return CrLfLines({" ", "     NON-DELIVERY NOTICE", "     -------------------", " ",
                    "The message you sent on:", " ", filled});
}

std::string HeaderCopy(const std::vector<std::string>& header) {
  // The first, empty line sets the copy apart from the text above it. An empty header leaves just
  // these three lines.
  return CrLfLines({"", "Original message header follows:", "----"}) + CrLfLines(header);
}

std::string DefaultNotice(const std::string& to, const std::string& date,
                          const std::string& recipient, const std::vector<std::string>& header) {
  return NoticeHead(to) + DefaultNoticeText(date, recipient) + HeaderCopy(header);
}

}  // namespace mailsift::testing
