// The setup phase of the real binary: the required files in their order, the
// setup files' lines, the name lists and the postmaster check. The alias file
// lives at a fixed absolute path; these tests never create it, and the /ALL
// runs are skipped on a machine where it exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/site.h"
#include "support/file_names.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {
namespace fs = std::filesystem;

constexpr const char* kMessage =
    "From far@away.example Mon Jan  1 00:00:00 1995\r\n"
    "From: Far <far@away.example>\r\n"
    "Subject: hi\r\n"
    "\r\n"
    "body\r\n";

const std::string kNoAliasLine = " * No Postmaster Alias file found *\n";

bool AliasFileOnThisMachine() { return fs::exists("/UUPLUS/LIB/ALIASES"); }

#define SKIP_IF_ALIAS_FILE_PRESENT()                                            \
  if (AliasFileOnThisMachine()) {                                               \
    GTEST_SKIP() << "/UUPLUS/LIB/ALIASES exists here; /ALL runs would read it"; \
  }

// `setup_lines`: the setup's own console lines written before the stop.
std::string MissingFileStop(const std::string& name, const std::string& setup_lines = "") {
  return Banner() + setup_lines + "\n** ERROR: missing required file \"" + name +
         "\"\n\nfor help, type MAILSIFT ?\n";
}

std::string PostmasterStop(const std::string& name) {
  return Banner() + "\x07\n** ERROR: User-ID \"" + name +
         "\" is not in password file\n\nfor help, type MAILSIFT ?\n";
}

std::string Summary(const std::string& examined, const std::string& counts) {
  return "\n" + examined + " spool files examined:\n" + counts + " NDNs returned.\n";
}

void Remove(const Site& site, const std::string& path) {
  ASSERT_TRUE(fs::remove(fs::path(site.root()) / path)) << path;
}

std::string SplitmConfig(const std::string& password_dir, const std::string& log_name) {
  return "SPOOL/\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\n" + password_dir +
         "\r\nbbs.example.com\r\n" + log_name + "\r\n";
}

// The From: line of a notice file.
std::string FromLine(const std::string& notice) {
  const std::size_t begin = notice.find("\r\nFrom: ");
  if (begin == std::string::npos) return "";
  const std::size_t end = notice.find("\r\n", begin + 2);
  return notice.substr(begin + 2, end - begin - 2);
}

TEST(SetupTest, MissingRequiredFileStopsInSetupOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> removed;  // from a standard site with LogName LOG
    std::vector<std::string> arguments;
    std::string named;
    bool log_created;  // the log is opened after UUBBOUT.CFG
  };
  const Case cases[] = {
      {"no SPLITM.CFG", {"SPLITM.CFG"}, {}, "SPLITM.CFG", false},
      {"no SPLITM.CFG, /ALL", {"SPLITM.CFG"}, {"/ALL"}, "SPLITM.CFG", false},
      {"no EXCEPT", {"PW/EXCEPT"}, {}, "PW/EXCEPT", false},
      {"no EXCEPT, no PASSWORD", {"PW/EXCEPT", "PW/PASSWORD"}, {}, "PW/EXCEPT", false},
      {"no PASSWORD", {"PW/PASSWORD"}, {}, "PW/PASSWORD", false},
      {"no PASSWORD, no UUBBOUT.CFG", {"PW/PASSWORD", "UUBBOUT.CFG"}, {}, "PW/PASSWORD", false},
      {"no UUBBOUT.CFG", {"UUBBOUT.CFG"}, {}, "UUBBOUT.CFG", false},
      {"no FTP.CFG with /ALL", {}, {"/ALL"}, "FTP.CFG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG");
    site.File("SPOOL/BOB", kMessage);
    for (const std::string& path : c.removed) Remove(site, path);
    const RunResult result = site.Run(c.arguments);
    EXPECT_EQ(result.exit_code, 2);
    // FTP.CFG is sought after the template is loaded.
    EXPECT_EQ(result.console,
              MissingFileStop(c.named, c.named == "FTP.CFG" ? kDefaultTemplateLine : ""));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(site.Exists("LOG"), c.log_created);
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
    EXPECT_EQ(site.Tree().count("OUT/$NDN0001"), 0u);
  }
}

// A directory is no file to read; a read-only file is.
TEST(SetupTest, RequiredFileMustBeReadableFile) {
  Site site;
  site.Standard();
  Remove(site, "PW/EXCEPT");
  site.Dir("PW/EXCEPT");
  RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.console, MissingFileStop("PW/EXCEPT"));

  Site read_only;
  read_only.Standard();
  for (const char* path : {"SPLITM.CFG", "UUBBOUT.CFG", "PW/EXCEPT", "PW/PASSWORD"}) {
    read_only.ReadOnly(path);
  }
  result = read_only.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
}

TEST(SetupTest, EmptyDirectoryStopsAtSplitmConfig) {
  Site site;
  const RunResult result = site.Run({"/ALL"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.console, MissingFileStop("SPLITM.CFG"));
  EXPECT_EQ(site.Tree().size(), 0u);
}

TEST(SetupTest, PasswordDirIsAPrefix) {
  struct Case {
    std::string password_dir;
    std::string named;  // the missing file, or empty when the run succeeds
  };
  // A setting that names an existing directory gets its missing separator;
  // any other runs into the file's name. A backslash separates directories,
  // so "PW\\" finds PW/EXCEPT. Windows names are case-insensitive, so there
  // "pw/" finds it too. Names are used exactly as written, on Windows too,
  // which would otherwise drop the blank of "PW/ ".
#ifdef _WIN32
  const Case lower_case{"pw/", ""};
#else
  const Case lower_case{"pw/", "pw/EXCEPT"};
#endif
  const Case cases[] = {{"PW", ""},
                        {"P", "PEXCEPT"},
                        {"PW/PASSWORD", "PW/PASSWORDEXCEPT"},  // a file, not a directory
                        {"PW/ ", "PW/ EXCEPT"},
                        lower_case,
                        {"PW\\", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password_dir);
    Site site;
    site.Standard();
    site.File("SPLITM.CFG", SplitmConfig(c.password_dir, "*"));
    const RunResult result = site.Run();
    if (c.named.empty()) {
      EXPECT_EQ(result.exit_code, 0) << result.console;
    } else {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.console, MissingFileStop(c.named));
    }
  }
}

// "SPOOL", "PW" and "OUT" mean those directories: the run is the one of the
// settings with the separator a run adds ("\\" on Windows), and no notice
// lands beside OUT.
TEST(SetupTest, DirectorySettingsWithoutTheirSeparator) {
  const std::string spool = "From a@b.example Mon Jan  2 10:00:00 1995\r\n\r\nHi.\r\n";
  const std::string separator(1, kDirectorySeparator);
  Site with;
  with.Standard().File("SPOOL/BOB", spool);
  with.File("SPLITM.CFG", "SPOOL" + separator +
                              "\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\nPW" +
                              separator + "\r\nbbs.example.com\r\n*\r\n");
  with.File("UUBBOUT.CFG", "OUT" + separator + "\r\n");
  const RunResult expected = with.Run();
  ASSERT_EQ(expected.exit_code, 0) << expected.console;
  Site without;
  without.Standard().File("SPOOL/BOB", spool);
  without.File("SPLITM.CFG",
               "SPOOL\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\nPW\r\n"
               "bbs.example.com\r\n*\r\n");
  without.File("UUBBOUT.CFG", "OUT\r\n");
  const RunResult result = without.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, expected.console);
  EXPECT_EQ(without.FilesIn("OUT/"), with.FilesIn("OUT/"));
  EXPECT_EQ(without.FilesIn("OUT/").size(), 1u);
  EXPECT_FALSE(without.Exists("OUT$NDN0001"));
  EXPECT_FALSE(without.Exists("SPOOL/BOB"));
}

// Without /ALL nothing is asked of FTP.CFG: no file of that name, or a
// directory that a /ALL run would refuse, is no stop.
TEST(SetupTest, FtpConfigIsReadOnlyWithAll) {
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "FTP.CFG a directory" : "no FTP.CFG");
    Site site;
    site.Standard();
    if (directory) site.Dir("FTP.CFG");
    const RunResult plain = site.Run();
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.standard_output, "");
    EXPECT_EQ(plain.console, Banner() + kDefaultTemplateLine + "\n\n" +
                                 Summary("0", "0 batches to 0 excluded IDs, 0"));

    const RunResult all = site.Run({"/ALL"});
    EXPECT_EQ(all.exit_code, 2);
    EXPECT_EQ(all.console, MissingFileStop("FTP.CFG", kDefaultTemplateLine));
  }
}

TEST(SetupTest, SuccessfulSetupWithAllAddsTheAliasLine) {
  SKIP_IF_ALIAS_FILE_PRESENT();
  Site site;
  site.Standard();
  site.File("FTP.CFG", "PORT 21\r\n");  // no FTPNAME: line: nothing added
  const RunResult result = site.Run({"/ALL"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, Banner() + kDefaultTemplateLine + kNoAliasLine + "\n\n" +
                                Summary("0", "0 batches to 0/0 excluded/unknown IDs, 0"));
  EXPECT_EQ(result.standard_output, "");
}

TEST(SetupTest, OnlyTheFirstFtpNameIsKnown) {
  SKIP_IF_ALIAS_FILE_PRESENT();
  Site site;
  site.Standard();
  site.File("FTP.CFG", "# ftpname: comment\r\n  ftpname:\tanonftp extra\r\nFTPNAME: second\r\n");
  site.File("SPOOL/ANONFTP", kMessage);
  site.File("SPOOL/SECOND", kMessage);
  const RunResult result = site.Run({"/ALL"});
  EXPECT_EQ(result.exit_code, 0);
  const std::string setup = Banner() + kDefaultTemplateLine + kNoAliasLine + "\n";
  const std::string summary = Summary("2", "1 batches to 0/1 excluded/unknown IDs, 1");
  EXPECT_EQ(result.console.substr(0, setup.size()), setup) << result.console;
  EXPECT_NE(result.console.find("Processing email to unknown user SECOND@bbs.example.com\n"),
            std::string::npos)
      << result.console;
  EXPECT_EQ(result.console.find("user ANONFTP@"), std::string::npos) << result.console;
  ASSERT_GE(result.console.size(), summary.size());
  EXPECT_EQ(result.console.substr(result.console.size() - summary.size()), summary);
  EXPECT_EQ(site.Read("SPOOL/ANONFTP"), kMessage);
  EXPECT_FALSE(site.Exists("SPOOL/SECOND"));
}

TEST(SetupTest, FiveLineSplitmConfigLeavesTheLaterFieldsEmpty) {
  Site site;
  site.Standard();
  site.File("SPLITM.CFG", "SPOOL/\r\nunused\r\ngate.example.com\r\nunused\r\nunused\r\n");
  site.File("SPOOL/BOB", kMessage);
  // PasswordDir is empty: EXCEPT is sought under its bare name.
  RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.console, MissingFileStop("EXCEPT"));

  site.File("EXCEPT", "BOB\r\n");
  site.File("PASSWORD", "alice:x:Sysop:\r\n");
  result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  // DomainName is empty, and the empty LogName is standard output, not "no log".
  EXPECT_NE(result.console.find("Processing email to excluded user BOB@\n"), std::string::npos)
      << result.console;
  const std::regex record(std::string(kLogTimestampPattern) +
                          "\r\n"
                          " MAILSIFT: incoming mail to BOB was returned\r\n"
                          " \\(Notice sent to far@away\\.example\\)\r\n"
                          "\r\n");
  EXPECT_TRUE(std::regex_match(result.standard_output, record)) << result.standard_output;
  EXPECT_FALSE(site.Exists("SPOOL/BOB"));
}

TEST(SetupTest, OnlyTheFirstLineOfUubboutConfigCounts) {
  struct Case {
    std::string outbound_config;
    std::string notice;
  };
  for (const Case& c :
       {Case{"OUT/\r\nOTHER/\r\nTHIRD/\r\n", "OUT/$NDN0001"}, Case{"", "$NDN0001"}}) {
    SCOPED_TRACE(c.outbound_config);
    Site site;
    site.Standard();
    site.File("UUBBOUT.CFG", c.outbound_config);
    site.Dir("OTHER");
    site.File("SPOOL/BOB", kMessage);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0) << result.console;
    EXPECT_EQ(site.Read(c.notice).rfind("SMF-70\r\n", 0), 0u);
    EXPECT_EQ(site.Tree().count("OTHER/$NDN0001"), 0u);
  }
}

TEST(SetupTest, UnknownPostmasterStopsAfterTheLogIsOpened) {
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  for (const Case& c : {Case{{}, "SYSOP"}, Case{{"jim"}, "JIM"}, Case{{"/ALL", "Sys"}, "SYS"}}) {
    SCOPED_TRACE(c.named);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Alice:\r\nbob:x:SysopX:\r\nsys::Sysop\r\n", "LOG");
    site.File("SPOOL/BOB", kMessage);
    site.File("NDN.ASC", "Your mail to %A could not be delivered.\r\n");
    const RunResult result = site.Run(c.arguments);
    EXPECT_EQ(result.exit_code, 3);
    // No template line: the check comes before the template is loaded.
    EXPECT_EQ(result.console, PostmasterStop(c.named));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(site.Read("LOG"), "");
    EXPECT_EQ(site.Read("SPOOL/BOB"), kMessage);
  }
}

TEST(SetupTest, PostmasterTakesItsSpellingFromThePasswordFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::string password;
    std::string from;
  };
  const Case cases[] = {
      {{"sysop"}, "alice:x:SysOp:\r\n", "From: MBBS@gate.example.com {MBBS: SysOp}"},
      {{}, "a:x:Sysop:\r\nb:x:SYSOP:\r\n", "From: MBBS@gate.example.com {MBBS: Sysop}"},
      {{}, "b:x:SYSOP:\r\na:x:Sysop:\r\n", "From: MBBS@gate.example.com {MBBS: SYSOP}"},
      {{"Bob"}, "a:x:Sysop:\r\nbob:x:bOB:\r\n", "From: MBBS@gate.example.com {MBBS: bOB}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Site site;
    site.Standard("BOB\r\n", c.password);
    site.File("SPOOL/BOB", kMessage);
    const RunResult result = site.Run(c.arguments);
    ASSERT_EQ(result.exit_code, 0) << result.console;
    EXPECT_EQ(FromLine(site.Read("OUT/$NDN0001")), c.from);
  }
}

TEST(SetupTest, ExceptLinesAreUpperCasedWholeLines) {
  struct Case {
    std::string except;
    std::string screened;  // the summary's counts
  };
  const Case cases[] = {
      {"bob\r\nBOB\r\n", "1 batches to 1 excluded IDs, 1"},
      {"Bob", "1 batches to 1 excluded IDs, 1"},
      {"BOB \r\n", "0 batches to 0 excluded IDs, 0"},  // a trailing blank names nobody
      {"", "0 batches to 0 excluded IDs, 0"},          // only the empty name
      {"\r\n\r\n", "0 batches to 0 excluded IDs, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.except);
    Site site;
    site.Standard(c.except);
    site.File("SPOOL/BOB", kMessage);
    site.File("SPOOL/CAROL", kMessage);
    const RunResult result = site.Run();
    ASSERT_EQ(result.exit_code, 0) << result.console;
    const std::string summary = Summary("2", c.screened);
    ASSERT_GE(result.console.size(), summary.size());
    EXPECT_EQ(result.console.substr(result.console.size() - summary.size()), summary)
        << result.console;
    EXPECT_TRUE(site.Exists("SPOOL/CAROL"));
  }
}

}  // namespace
}  // namespace mailsift::testing
