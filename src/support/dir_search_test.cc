/*
 * Checks the name matcher on its own, then whole searches over a fake file tree. The fixture puts
 * a platform that can inject faults in front of the fake one and makes it current, so listings and
 * looks at entries pass through both. Searches are drained to their end and the results compared
 * as whole lists, so a missing, extra or reordered entry fails a test.
 */
#include "support/dir_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/console.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

TEST(MatchesNamePatternTest, SpoolAndNoticePatterns) {
  struct Case {
    const char* name;
    bool any_plain;  // "*."
    bool notice;     // "$NDN*."
  };
  // Both patterns end in a dot, so their extension part is empty and a name may have nothing after
  // its first dot. "BOB." therefore passes like "BOB", while "A.." splits into "A" and "." and
  // fails on the leftover dot.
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
    // "$NDN" passes because "*" also accepts an empty rest; "$ND" runs out at the pattern's second
    // "N".
    EXPECT_EQ(MatchesNamePattern(c.name, "$NDN*."), c.notice) << c.name;
  }
}

TEST(MatchesNamePatternTest, QuestionMarkMatchesOneCharacterOrTheEnd) {
  EXPECT_TRUE(MatchesNamePattern("AB", "A?"));
  EXPECT_TRUE(MatchesNamePattern("A", "A?"));
  // "?" takes the "B", and the "C" left over fails the match.
  EXPECT_FALSE(MatchesNamePattern("ABC", "A?"));
  EXPECT_TRUE(MatchesNamePattern("A.TXT", "A.T?T"));
  EXPECT_TRUE(MatchesNamePattern("A.txt", "?.TXT"));
  EXPECT_FALSE(MatchesNamePattern("A.TXT", "A."));
}

class DirSearchTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the console reads its mode from the fake platform.
  // The reset also drops any row an earlier test left open in the shared console state.
  DirSearchTest() { ResetConsole(); }

  // Every entry a search for `pattern` reports, with its attributes.
  std::vector<std::pair<std::string, int>> Search(const std::string& pattern,
                                                  std::uint8_t attributes = kAttrAnyEntry) {
    std::vector<std::pair<std::string, int>> found;
    DirSearch search;
    DirEntry entry;
    for (bool more = search.SearchDirectory(pattern, attributes, &entry); more;
         more = search.NextEntry(&entry)) {
      found.emplace_back(entry.name, entry.attributes);
    }
    EXPECT_FALSE(search.NextEntry(&entry)) << "after the end";
    return found;
  }

  // Declaration order matters: each of the later two members refers to the one before it, and
  // destruction runs in reverse.
  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_{faults_};
};

TEST_F(DirSearchTest, ReportsMatchingEntriesInDirectoryOrder) {
  fake_.AddDirectory("SPOOL");
  fake_.AddFile("SPOOL/CAROL", "");
  fake_.AddDirectory("SPOOL/SUB");
  fake_.AddFile("SPOOL/A.TXT", "");
  fake_.AddFile("SPOOL/.hidden", "");
  fake_.AddFile("SPOOL/bob", "", /*read_only=*/true);
  fake_.AddFile("SPOOL/SUB/DEEP", "");
  const std::vector<std::pair<std::string, int>> expected = {
      {"CAROL", kAttrArchive}, {"SUB", kAttrDirectory}, {"bob", kAttrArchive | kAttrReadOnly}};
  // The expected order is that of adding, not of the alphabet. "A.TXT" fails on its extension, and
  // "DEEP" is not listed because a search stays in one directory.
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
  const std::pair<const char*, int> failed_looks[] = {{"GONE", ENOENT},
                                                      {"LOOP", ELOOP},
                                                      {"UNDERFILE", ENOTDIR},
                                                      {"DENIED", EACCES},
                                                      {"FAULTY", EIO}};
  for (const auto& [name, error] : failed_looks) {
    fake_.AddFile(std::string("SPOOL/") + name, "");
    // The file exists, so the listing still names it and only the look at it fails.
    fake_.FailStat(std::string("SPOOL/") + name, error);
  }
  std::vector<std::pair<std::string, EntryKind>> found;
  DirSearch search;
  DirEntry entry;
  for (bool more = search.SearchDirectory("SPOOL/*.", kAttrAnyEntry, &entry); more;
       more = search.NextEntry(&entry)) {
    found.emplace_back(entry.name, entry.kind);
  }
  const std::vector<std::pair<std::string, EntryKind>> expected = {
      {"FILE", EntryKind::kFile},       {"DIR", EntryKind::kDirectory},
      {"FIFO", EntryKind::kOther},      {"ZERO", EntryKind::kOther},
      {"GONE", EntryKind::kOther},      {"LOOP", EntryKind::kOther},
      {"UNDERFILE", EntryKind::kOther}, {"DENIED", EntryKind::kUnknown},
      {"FAULTY", EntryKind::kUnknown}};
  EXPECT_EQ(found, expected);
  // Kinds come from the status alone. Opening a FIFO to read could block until a writer appears.
  EXPECT_TRUE(fake_.files_read().empty());
}

TEST_F(DirSearchTest, LeavesDirectoriesOutWhenNotAsked) {
  fake_.AddDirectory("SPOOL/SUB");
  fake_.AddFile("SPOOL/BOB", "");
  // The set is 63 without 16, which is 47. Only the directory bit filters entries.
  EXPECT_EQ(Search("SPOOL/*.", kAttrAnyEntry & ~kAttrDirectory),
            (std::vector<std::pair<std::string, int>>{{"BOB", kAttrArchive}}));
}

TEST_F(DirSearchTest, SearchesTheCurrentDirectoryWithoutPrefix) {
  fake_.AddFile("$NDN0003", "");
  fake_.AddFile("$NDN0001.TXT", "");
  fake_.AddFile("OTHER", "");
  // With no prefix the search lists "." but looks at entries by their bare names.
  EXPECT_EQ(Search("$NDN*."),
            (std::vector<std::pair<std::string, int>>{{"$NDN0003", kAttrArchive}}));
}

TEST_F(DirSearchTest, MissingDirectoryEndsAtOnce) {
  fake_.AddFile("SPOOL", "a file, not a directory");
  EXPECT_TRUE(Search("NOPE/*.").empty());
  EXPECT_TRUE(Search("SPOOL/*.").empty());
  // A failed listing is silent: callers see just an empty search.
  EXPECT_EQ(fake_.console(), "");
}

TEST_F(DirSearchTest, FailingListingReadsAsTheEnd) {
  fake_.AddFile("SPOOL/BOB", "");
  // "BOB" would match, so an empty result can only come from the injected error.
  faults_.FailAt(FaultPlatform::Op::kListDirectory, EIO);
  EXPECT_TRUE(Search("SPOOL/*.").empty());
}

}  // namespace
}  // namespace mailsift
