/*
 * Checks the name matcher on its own, then whole searches on a fake platform. The fixture's Search
 * helper drives SearchDirectory and then NextEntry until the end, so a test sets up entries,
 * searches, and compares the pairs of name and kind that come back. The last test lays a fault
 * platform over the fake to make the listing fail, and inspects the RunStop that is thrown.
 */
#include "support/dir_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "support/console.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

// Both patterns end in a dot, so their extension part is empty and matches only an empty
// extension: "BOB." splits into "BOB" and "" and passes, while "A.B." splits at its first dot into
// "A" and "B." and fails. "$NDN" is a notice because "*" also takes an empty rest; "$ND" runs out
// before the second "N".
TEST(MatchesNamePatternTest, SpoolAndNoticePatterns) {
  struct Case {
    const char* name;
    bool any_plain;  // "*."
    bool notice;     // "$NDN*."
  };
  const Case cases[] = {
      {"BOB", true, false},
      {"bob", true, false},
      {"BOB.", true, false},
      {"A.B", false, false},
      {"A.B.", false, false},
      {"A..", false, false},
      {".hidden", false, false},
      {".", false, false},
      {"..", false, false},
      {"$NDN0001", true, true},
      {"$ndn0001", true, true},
      {"$Ndn0001.", true, true},
      {"$NDN0500.TXT", false, false},
      {"$NDN", true, true},
      {"$ND", true, false},
      {"X$NDN0001", true, false},
      {"A_VERY_LONG_USERNAME", true, false},
      {"X\\Y", false, false},
      {"$NDN\\0001", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesNamePattern(c.name, "*."), c.any_plain) << c.name;
    EXPECT_EQ(MatchesNamePattern(c.name, "$NDN*."), c.notice) << c.name;
  }
}

// At the end of a part "?" uses up nothing, so "A" passes "A?". "ABC" fails it, since "C" is left
// over once the pattern is spent.
TEST(MatchesNamePatternTest, QuestionMarkMatchesOneCharacterOrTheEnd) {
  EXPECT_TRUE(MatchesNamePattern("AB", "A?"));
  EXPECT_TRUE(MatchesNamePattern("A", "A?"));
  EXPECT_FALSE(MatchesNamePattern("ABC", "A?"));
  EXPECT_TRUE(MatchesNamePattern("A.TXT", "A.T?T"));
  EXPECT_TRUE(MatchesNamePattern("A.txt", "?.TXT"));
  EXPECT_FALSE(MatchesNamePattern("A.TXT", "A."));
}

class DirSearchTest : public ::testing::Test {
 protected:
  DirSearchTest() { ResetConsole(); }

  // Every entry a search for `pattern` reports, with its kind.
  std::vector<std::pair<std::string, EntryKind>> Search(const std::string& pattern) {
    std::vector<std::pair<std::string, EntryKind>> found;
    DirSearch search;
    DirEntry entry;
    for (bool more = search.SearchDirectory(pattern, &entry); more;
         more = search.NextEntry(&entry)) {
      found.emplace_back(entry.name, entry.kind);
    }
    // An ended search stays ended: a further call returns false and does not start over.
    EXPECT_FALSE(search.NextEntry(&entry)) << "after the end";
    return found;
  }

  // Declared ahead of scoped_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the fake outlives its user.
  FakePlatform fake_;
  ScopedPlatform scoped_{fake_};
};

TEST_F(DirSearchTest, ReportsMatchingEntriesInDirectoryOrder) {
  fake_.AddDirectory("SPOOL");
  fake_.AddFile("SPOOL/CAROL", "");
  fake_.AddDirectory("SPOOL/SUB");
  fake_.AddFile("SPOOL/A.TXT", "");
  fake_.AddFile("SPOOL/.hidden", "");
  fake_.AddFile("SPOOL/bob", "", /*read_only=*/true);
  fake_.AddFile("SPOOL/SUB/DEEP", "");
  // "A.TXT" drops out by its extension, ".hidden" by its leading dot, and "DEEP" because
  // subdirectories are not entered. Names keep their own case and the listing's order, unsorted.
  const std::vector<std::pair<std::string, EntryKind>> expected = {
      {"CAROL", EntryKind::kFile}, {"SUB", EntryKind::kDirectory}, {"bob", EntryKind::kFile}};
  EXPECT_EQ(Search("SPOOL/*."), expected);
  EXPECT_EQ(Search("SPOOL\\*."), expected);
}

// A spool scan opens only files: an entry says what it is, its links
// followed, and a name that leads nowhere is no file.
TEST_F(DirSearchTest, ReportsWhatEachEntryIs) {
  fake_.AddFile("SPOOL/FILE", "");
  fake_.AddDirectory("SPOOL/DIR");
  fake_.AddSpecial("SPOOL/FIFO", FileKind::kOther);
  fake_.AddSpecial("SPOOL/ZERO", FileKind::kCharacterDevice);
  // The first three errors mean the name leads nowhere and give kOther; the last two leave open
  // what the entry is and give kUnknown. Either way the entry is reported, not dropped.
  const std::pair<const char*, int> failed_looks[] = {{"GONE", ENOENT},
                                                      {"LOOP", ELOOP},
                                                      {"UNDERFILE", ENOTDIR},
                                                      {"DENIED", EACCES},
                                                      {"FAULTY", EIO}};
  for (const auto& [name, error] : failed_looks) {
    fake_.AddFile(std::string("SPOOL/") + name, "");
    fake_.FailStat(std::string("SPOOL/") + name, error);
  }
  const std::vector<std::pair<std::string, EntryKind>> expected = {
      {"FILE", EntryKind::kFile},       {"DIR", EntryKind::kDirectory},
      {"FIFO", EntryKind::kOther},      {"ZERO", EntryKind::kOther},
      {"GONE", EntryKind::kOther},      {"LOOP", EntryKind::kOther},
      {"UNDERFILE", EntryKind::kOther}, {"DENIED", EntryKind::kUnknown},
      {"FAULTY", EntryKind::kUnknown}};
  EXPECT_EQ(Search("SPOOL/*."), expected);
  EXPECT_TRUE(fake_.files_read().empty());
}

// Without a separator the directory prefix is empty: "." is listed, and each name is looked at as
// it stands.
TEST_F(DirSearchTest, SearchesTheCurrentDirectoryWithoutPrefix) {
  fake_.AddFile("$NDN0003", "");
  fake_.AddFile("$NDN0001.TXT", "");
  fake_.AddFile("OTHER", "");
  EXPECT_EQ(Search("$NDN*."),
            (std::vector<std::pair<std::string, EntryKind>>{{"$NDN0003", EntryKind::kFile}}));
}

// The directory does hold an entry, but none that matches, so the first call already returns
// false.
TEST_F(DirSearchTest, EmptyDirectoryEndsAtOnce) {
  fake_.AddDirectory("SPOOL");
  fake_.AddFile("SPOOL/A.TXT", "");
  EXPECT_TRUE(Search("SPOOL/*.").empty());
}

// A listing that fails is never an empty directory: the run stops with the
// failure's number, at the listing's place, naming the directory as the
// pattern spells it.
TEST_F(DirSearchTest, FailingListingStopsTheRun) {
  fake_.AddFile("SPOOL/BOB", "");
  fake_.AddFile("FILE", "a file, not a directory");
  struct Case {
    const char* pattern;
    int error;  // injected into the listing; 0 for none
    int number;
    const char* named;
  };
  // The missing directory and the plain file fail by themselves with 3, path not found; the others
  // need an injected error. The expected name keeps the pattern's own separator, and is "." when
  // the pattern has no directory part.
  const Case cases[] = {
      {"NOPE/*.", 0, 3, "NOPE/"},        {"FILE\\*.", 0, 3, "FILE\\"},
      {"SPOOL/*.", EACCES, 5, "SPOOL/"}, {"SPOOL\\*.", EMFILE, 4, "SPOOL\\"},
      {"SPOOL/*.", EIO, 162, "SPOOL/"},  {"$NDN*.", EACCES, 5, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Made anew for each case, so that an injected error cannot carry over into the next one.
    FaultPlatform faults(fake_);
    ScopedPlatform scoped(faults);
    if (c.error != 0) faults.FailAt(FaultPlatform::Op::kListDirectory, c.error);
    DirSearch search;
    DirEntry entry;
    try {
      search.SearchDirectory(c.pattern, &entry);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_TRUE(stop.is_failure);
      EXPECT_EQ(stop.exit_code, c.number);
      EXPECT_EQ(stop.place, FailurePlace::kListDirectory);
      EXPECT_EQ(stop.file, c.named);
    }
  }
}

}  // namespace
}  // namespace mailsift
