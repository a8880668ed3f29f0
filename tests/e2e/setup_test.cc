// The setup phase of the real binary: the required files in their order, the
// setup files' lines, the name lists and the postmaster check. The alias file
// lives at a fixed absolute path; these tests never create it, and the /ALL
// runs are skipped on a machine where it exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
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

std::string MissingDirectoryStop(const std::string& setting) {
  return Banner() + "\n** ERROR: missing required directory \"" + setting +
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
  // "pw/" finds it too. Trailing blanks are no part of the setting.
#ifdef _WIN32
  const Case lower_case{"pw/", ""};
#else
  const Case lower_case{"pw/", "pw/EXCEPT"};
#endif
  const Case cases[] = {{"PW", ""},
                        {"P", "PEXCEPT"},
                        {"PW/PASSWORD", "PW/PASSWORDEXCEPT"},  // a file, not a directory
                        {"PW/ ", ""},
                        {"PW \t", ""},
                        {" PW/", " PW/EXCEPT"},
                        lower_case,
                        {"PW\\", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password_dir);
    Site site;
    site.Build({.passwords = c.password_dir});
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
  with.Build({.spool = "SPOOL" + separator,
              .passwords = "PW" + separator,
              .outbound = "OUT" + separator,
              .files = {{"SPOOL/BOB", spool}}});
  const RunResult expected = with.Run();
  ASSERT_EQ(expected.exit_code, 0) << expected.console;
  Site without;
  without.Build(
      {.spool = "SPOOL", .passwords = "PW", .outbound = "OUT", .files = {{"SPOOL/BOB", spool}}});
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
  Site site;
  site.Standard();
  site.File("UUBBOUT.CFG", "OUT/\r\nOTHER/\r\nTHIRD/\r\n");
  site.Dir("OTHER");
  site.File("SPOOL/BOB", kMessage);
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_EQ(site.Read("OUT/$NDN0001").rfind("SMF-70\r\n", 0), 0u);
  EXPECT_EQ(site.Tree().count("OTHER/$NDN0001"), 0u);
  // An empty first line names no outbound directory (the required-directory
  // table below has the other cases), whatever the lines after it say.
  site.File("UUBBOUT.CFG", "\r\nOTHER/\r\n");
  const RunResult empty = site.Run();
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.console, MissingDirectoryStop(""));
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

TEST(SetupTest, ExceptLinesAreUpperCasedWithoutTrailingBlanks) {
  struct Case {
    std::string except;
    std::string screened;  // the summary's counts
  };
  const Case cases[] = {
      {"bob\r\nBOB\r\n", "1 batches to 1 excluded IDs, 1"},
      {"Bob", "1 batches to 1 excluded IDs, 1"},
      {"BOB \r\n", "1 batches to 1 excluded IDs, 1"},  // trailing blanks are no part of it
      {"bob \t \t\r\n", "1 batches to 1 excluded IDs, 1"},
      {" BOB\r\n", "0 batches to 0 excluded IDs, 0"},  // a leading blank is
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

// The tree of a site with the time of each log record blanked, so that the
// trees of two runs compare.
std::map<std::string, std::string> Untimed(std::map<std::string, std::string> tree) {
  static const std::regex kStamp(std::string(kLogTimestampPattern) + "\r\n");
  for (auto& [path, bytes] : tree) bytes = std::regex_replace(bytes, kStamp, "TIME\r\n");
  return tree;
}

constexpr char kBom[] = "\xEF\xBB\xBF";

// A /ALL site where the first line of every file the run reads matters:
// SPLITM.CFG names the spool directory there, UUBBOUT.CFG the outbound one,
// EXCEPT the excluded BOB, PASSWORD the known CAROL (and the postmaster),
// FTP.CFG the known FTPUSER, and NDN.ASC the notices' subject. Each of the
// three has mail waiting.
void BuildFirstLineSite(Site& site) {
  site.Build(
      {.password = "carol:x:Sysop:\r\nbob:x:Bob:\r\n",
       .log_name = "LOG",
       .ftp_name = "ftpuser",
       .files = {
           {"NDN.ASC", "Subject: Returned mail\r\nYour mail to %A could not be delivered.\r\n"}}});
  for (const char* user : {"BOB", "CAROL", "FTPUSER"})
    site.File(std::string("SPOOL/") + user, kMessage);
}

// A UTF-8 byte-order mark, as Windows editors write it, is no part of a
// setup or list file: each file with one runs as without it, and a line of
// 255 bytes behind it is kept whole. A spool file is read as it is.
TEST(SetupTest, ByteOrderMarkIsNoPartOfASetupFile) {
  SKIP_IF_ALIAS_FILE_PRESENT();
  Site reference;
  BuildFirstLineSite(reference);
  const RunResult expected = reference.Run({"/ALL"});
  ASSERT_EQ(expected.exit_code, 0) << expected.console;
  // Only BOB is answered, with the subject of NDN.ASC.
  EXPECT_NE(expected.console.find(" * Using NDN.ASC notice text *\n"), std::string::npos);
  EXPECT_EQ(reference.Read("OUT/$NDN0001")
                .rfind(NoticeHead("far@away.example", "Subject: Returned mail"), 0),
            0u);
  EXPECT_FALSE(reference.Exists("SPOOL/BOB"));
  EXPECT_TRUE(reference.Exists("SPOOL/CAROL"));
  EXPECT_TRUE(reference.Exists("SPOOL/FTPUSER"));

  // "./" 124 times, then "/SPOOL/": 255 bytes that name the spool directory
  // only when none of them is cut off.
  std::string long_spool;
  for (int i = 0; i < 124; ++i) long_spool += "./";
  long_spool += "/SPOOL/";
  ASSERT_EQ(long_spool.size(), 255u);
  const SiteLayout long_spool_site{.log_name = "LOG", .spool = long_spool};
  const std::pair<const char*, std::string> files[] = {
      {"SPLITM.CFG", ""},
      {"UUBBOUT.CFG", ""},
      {"PW/EXCEPT", ""},
      {"PW/PASSWORD", ""},
      {"FTP.CFG", ""},
      {"NDN.ASC", ""},
      {"SPLITM.CFG", CrLfLines(long_spool_site.SplitmLines())},
  };
  for (const auto& [path, replaced] : files) {
    SCOPED_TRACE(std::string(path) + (replaced.empty() ? "" : ", a line of 255 bytes"));
    Site site;
    BuildFirstLineSite(site);
    site.File(path, kBom + (replaced.empty() ? site.Read(path) : replaced));
    const auto before = site.Tree();
    const RunResult result = site.Run({"/ALL"});
    EXPECT_EQ(result.exit_code, 0);
    // Each spool file is named as the setting spells it.
    std::string console = expected.console;
    for (std::size_t at = 0;
         !replaced.empty() && (at = console.find("SPOOL/", at)) != std::string::npos;) {
      console.replace(at, 6, long_spool);
      at += long_spool.size();
    }
    EXPECT_EQ(result.console, console);
    EXPECT_EQ(result.standard_output, "");
    std::map<std::string, std::string> after = Untimed(site.Tree());
    EXPECT_EQ(after[path], before.at(path));  // read, never written
    after[path] = reference.Read(path);
    EXPECT_EQ(after, Untimed(reference.Tree()));
  }

  // A spool file keeps its bytes: the mark stays in the first line, which
  // then starts no message, and in the notice's copy of the header.
  Site spool;
  spool.Standard().File("SPOOL/BOB", kBom + std::string(kMessage));
  ASSERT_EQ(spool.Run().exit_code, 0);
  EXPECT_EQ(spool.Read("OUT/$NDN0001"),
            DefaultNotice("far@away.example", "", "BOB@bbs.example.com",
                          {kBom + std::string("From far@away.example Mon Jan  1 00:00:00 1995"),
                           "From: Far <far@away.example>", "Subject: hi", ""}));
}

// Trailing blanks and TABs are no part of a line of SPLITM.CFG or
// UUBBOUT.CFG, nor of a name in EXCEPT: each setting written with them runs
// as without them (no notice named " $NDN0001", none beside OUT, no log
// "LOG "), also where the separator is added.
TEST(SetupTest, TrailingBlanksAreNoPartOfASetting) {
  Site reference;
  reference.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG").File("SPOOL/BOB", kMessage);
  const RunResult expected = reference.Run();
  ASSERT_EQ(expected.exit_code, 0) << expected.console;
  ASSERT_TRUE(reference.Exists("OUT/$NDN0001"));

  const std::string kBlanks = " \t \t";
  auto splitm_with = [](std::size_t line, const std::string& setting) {
    std::vector<std::string> lines = SiteLayout{.log_name = "LOG"}.SplitmLines();
    lines[line - 1] = setting;
    return CrLfLines(lines);
  };
  struct Case {
    const char* what;
    const char* path;
    std::string bytes;
    bool spool_separator_added = false;  // "\\" on Windows, which the console shows
  };
  const Case cases[] = {
      {"spool directory", "SPLITM.CFG", splitm_with(1, "SPOOL/" + kBlanks)},
      {"spool directory, no separator", "SPLITM.CFG", splitm_with(1, "SPOOL" + kBlanks), true},
      {"gateway host", "SPLITM.CFG", splitm_with(3, "gate.example.com" + kBlanks)},
      {"password directory", "SPLITM.CFG", splitm_with(6, "PW/" + kBlanks)},
      {"password directory, no separator", "SPLITM.CFG", splitm_with(6, "PW" + kBlanks)},
      {"domain", "SPLITM.CFG", splitm_with(7, "bbs.example.com" + kBlanks)},
      {"log", "SPLITM.CFG", splitm_with(8, "LOG" + kBlanks)},
      {"outbound directory", "UUBBOUT.CFG", "OUT/" + kBlanks + "\r\n"},
      {"outbound directory, no separator", "UUBBOUT.CFG", "OUT" + kBlanks + "\r\n"},
      {"outbound directory, a blank alone", "UUBBOUT.CFG", "OUT/ \r\n"},
      {"an excluded name", "PW/EXCEPT", "BOB" + kBlanks + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.Standard("BOB\r\n", "alice:x:Sysop:\r\n", "LOG").File("SPOOL/BOB", kMessage);
    site.File(c.path, c.bytes);
    const RunResult result = site.Run();
    EXPECT_EQ(result.exit_code, 0);
    std::string console = expected.console;
#ifdef _WIN32
    for (std::size_t at = 0;
         c.spool_separator_added && (at = console.find("SPOOL/", at)) != std::string::npos;) {
      console[at + 5] = '\\';
    }
#endif
    EXPECT_EQ(result.console, console);
    std::map<std::string, std::string> after = Untimed(site.Tree());
    EXPECT_EQ(after[c.path], c.bytes);
    after[c.path] = reference.Read(c.path);
    EXPECT_EQ(after, Untimed(reference.Tree()));
  }
}

// The spool directory (SPLITM.CFG line 1) and the outbound directory
// (UUBBOUT.CFG line 1) must exist: a setting that, its trailing blanks off
// and its separator added where it names a directory, does not end in a
// separator or names no directory stops the run right after its file is
// read, with exit code 2, before anything else is read or written (here
// EXCEPT is missing for the spool cases, and the log is opened after
// UUBBOUT.CFG).
TEST(SetupTest, SpoolAndOutboundDirectoriesMustExist) {
  const std::string cut_off = "OUT/" + std::string(300, 'x') + "/";
  struct Case {
    const char* what;
    std::string setting;
    std::string named;  // as the message names it
  };
  const Case cases[] = {
      {"missing", "NOSUCH/", "NOSUCH/"},
      {"missing, no separator", "NOSUCH", "NOSUCH"},
      {"missing, trailing blanks", "NOSUCH/ \t", "NOSUCH/"},
      {"a file", "FILE/", "FILE/"},
      {"a file, no separator", "FILE", "FILE"},
      {"a prefix", "OUT/.x", "OUT/.x"},
      {"a prefix in the spool directory", "SPOOL/BO", "SPOOL/BO"},
      {"empty", "", ""},
      {"blanks alone", " \t ", ""},
      {"a line cut at 255 bytes", cut_off, cut_off.substr(0, 255)},
  };
  for (const bool spool : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(spool ? "spool: " : "outbound: ") + c.what);
      SiteLayout layout{.password = "alice:x:Sysop:\r\n",
                        .log_name = "LOG",
                        .files = {{"SPOOL/BOB", kMessage}, {"FILE", "a file\r\n"}}};
      (spool ? layout.spool : layout.outbound) = c.setting;
      Site site;
      site.Build(layout);
      if (spool) Remove(site, "PW/EXCEPT");
      const auto before = site.Tree();
      const RunResult result = site.Run({"/ALL"});
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.console, MissingDirectoryStop(c.named));
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(site.Tree(), before);
    }
  }
}

// With /ALL, POSTMASTER, POSTMAST and ABUSE are known names when there is
// no alias file (runs/alias_file_test.cc has them with one), and EXCEPT
// still screens them.
TEST(SetupTest, PostmasterAndAbuseAreKnownWithoutTheAliasFile) {
  SKIP_IF_ALIAS_FILE_PRESENT();
  for (const bool excluded : {false, true}) {
    SCOPED_TRACE(excluded ? "in EXCEPT" : "not in EXCEPT");
    Site site;
    site.Standard(excluded ? "BOB\r\nABUSE\r\npostmaster\r\n" : "BOB\r\n");
    site.File("FTP.CFG", "PORT 21\r\n");
    for (const char* user : {"POSTMASTER", "POSTMAST", "ABUSE", "UNKNOWN"}) {
      site.File(std::string("SPOOL/") + user, kMessage);
    }
    const RunResult result = site.Run({"/ALL"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.console.find(kNoAliasLine), std::string::npos) << result.console;
    EXPECT_TRUE(result.console.ends_with(
        excluded ? Summary("4", "3 batches to 2/1 excluded/unknown IDs, 3")
                 : Summary("4", "1 batches to 0/1 excluded/unknown IDs, 1")))
        << result.console;
    EXPECT_FALSE(site.Exists("SPOOL/UNKNOWN"));
    EXPECT_EQ(site.Exists("SPOOL/ABUSE"), !excluded);
    EXPECT_EQ(site.Exists("SPOOL/POSTMASTER"), !excluded);
    EXPECT_TRUE(site.Exists("SPOOL/POSTMAST"));
  }
}

}  // namespace
}  // namespace mailsift::testing
