/*
 * Checks the sorted set under both orderings, and the list of lines, through their public calls;
 * each test builds its own containers. The set tests compare the visited order, the size, the item
 * at a position and the answer of Find, because a wrong search could go unseen in the contents
 * alone. The line tests check that order, repeats and empty lines survive. Positions just past the
 * end go through ExpectStop, and 20000 entries exercise growth.
 */
#include "support/name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing/test_toolkit.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

std::vector<Text> Members(const NameSet& set) {
  std::vector<Text> members;
  set.Visit([&](const Text& name) { members.push_back(name); });
  return members;
}

using testing::ExpectStop;

// Five-digit names 00000, 00001, ... in ascending order under both orderings.
Text Numbered(std::size_t i) { return ZeroPad(static_cast<std::int32_t>(i), 5); }

TEST(NameSetTest, OrdersAndDropsRepeats) {
  struct Case {
    const char* ordering_name;
    Ordering ordering;
    std::vector<Text> added;
    std::vector<Text> members;  // in set order
  };
  // Under CompareNoCase the spelling added first stays, so "bob" then "BOB" leaves "bob".
  // CompareExact keeps both, "BOB" first, since B is 66 and b is 98.
  const Case cases[] = {
      {"exact", CompareExact, {"BOB", "BOB"}, {"BOB"}},
      {"exact", CompareExact, {"bob", "BOB"}, {"BOB", "bob"}},
      {"nocase", CompareNoCase, {"bob", "BOB"}, {"bob"}},
      {"nocase", CompareNoCase, {"Sysop", "SYSOP", "sysop"}, {"Sysop"}},
      {"exact", CompareExact, {"a", "Z"}, {"Z", "a"}},
      {"nocase", CompareNoCase, {"Z", "a"}, {"a", "Z"}},
      // The codes between "Z" and "a" sort after every letter when folded,
      // between the capitals and the small letters when not.
      {"nocase", CompareNoCase, {"_", "z", "A", "["}, {"A", "z", "[", "_"}},
      {"exact", CompareExact, {"a", "_", "Z", "`"}, {"Z", "_", "`", "a"}},
      {"exact", CompareExact, {"ABC", "AB"}, {"AB", "ABC"}},
      {"nocase", CompareNoCase, {"abc", "AB"}, {"AB", "abc"}},
      // Code 130 sorts after z and is folded to no capital (not even 144).
      {"exact", CompareExact, {"\x82", "z", "Z"}, {"Z", "z", "\x82"}},
      {"nocase", CompareNoCase, {"\x82", "z", "E", "\x90"}, {"E", "z", "\x82", "\x90"}},
      {"exact", CompareExact, {"b", "", "a", ""}, {"", "a", "b"}},
      {"nocase", CompareNoCase, {"b", "", "A"}, {"", "A", "b"}},
  };
  for (const Case& c : cases) {
    NameSet set(c.ordering);
    for (const Text& name : c.added) set.Add(name);
    std::string label = c.ordering_name;
    for (const Text& name : c.added) label += " [" + name + "]";
    EXPECT_EQ(Members(set), c.members) << label;
    // Ends the test on a wrong size, because the loop below would otherwise ask ItemAt for a
    // position outside the set.
    ASSERT_EQ(set.Size(), c.members.size()) << label;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(set.ItemAt(i), c.members[i]) << label << " at " << i;
      const auto place = set.Find(c.members[i]);
      EXPECT_TRUE(place.present) << label << " finding " << c.members[i];
      EXPECT_EQ(place.position, i) << label << " finding " << c.members[i];
    }
  }
}

TEST(NameSetTest, CompareNoCaseGivesOnlyMinusOneZeroOrOne) {
  // The first letters decide, A against Z; neither their distance nor the lengths show in the
  // result.
  EXPECT_EQ(CompareNoCase("a", "zzzz"), -1);
  EXPECT_EQ(CompareNoCase("\xFF", "A"), 1);
  EXPECT_EQ(CompareNoCase("sysop", "SYSOP"), 0);
  EXPECT_EQ(CompareNoCase("AB", "abc"), -1);
  // Only the sign is checked for CompareExact, as its declaration promises no more.
  EXPECT_LT(CompareExact("", "\x01"), 0);
  EXPECT_GT(CompareExact("\x80", "\x7F"), 0);  // bytes compare unsigned
  EXPECT_EQ(CompareExact("Sysop", "Sysop"), 0);
}

TEST(NameSetTest, FindGivesTheStoredSpellingOrTheInsertPosition) {
  NameSet ids(CompareNoCase);
  // "SYSOP" folds to the same key as "Sysop" and is dropped, which leaves alice at 0, Sysop at 1
  // and Zed at 2.
  for (const char* id : {"Zed", "Sysop", "alice", "SYSOP"}) ids.Add(std::string_view(id));
  ASSERT_EQ(ids.Size(), 3u);

  const auto sysop = ids.Find("sysop");
  EXPECT_TRUE(sysop.present);
  EXPECT_EQ(sysop.position, 1u);
  EXPECT_EQ(ids.ItemAt(sysop.position), "Sysop");

  struct Case {
    const char* key;
    bool present;
    std::size_t position;
  };
  // For "b" the search tries position 1 (Sysop, too high), then 0 (alice, too low), and ends with
  // lower at 1, where "b" would be inserted.
  const Case cases[] = {
      {"", false, 0},       {"ALICE", true, 0}, {"b", false, 1},
      {"SYSOPS", false, 2}, {"zED", true, 2},   {"zz", false, 3},  // above every member: Size
  };
  for (const Case& c : cases) {
    const auto place = ids.Find(c.key);
    EXPECT_EQ(place.present, c.present) << "key [" << c.key << "]";
    EXPECT_EQ(place.position, c.position) << "key [" << c.key << "]";
  }

  // With no items the upper bound starts at -1, so the search loop never runs and the position
  // stays 0.
  const NameSet empty(CompareExact);
  for (const char* key : {"", "BOB"}) {
    const auto place = empty.Find(key);
    EXPECT_FALSE(place.present) << "key [" << key << "]";
    EXPECT_EQ(place.position, 0u) << "key [" << key << "]";
  }
}

TEST(NameSetTest, ItemAtOutsideTheSetStopsWith213) {
  NameSet set(CompareExact);
  ExpectStop(213, true, [&] { set.ItemAt(0); });
  set.Add(std::string_view("BOB"));
  set.Add(std::string_view("ALICE"));
  ExpectStop(213, true, [&] { set.ItemAt(set.Size()); });
}

// Twenty thousand names, added from the back so that every one goes in
// front: the set stays ordered, finds each name and still drops repeats.
TEST(NameSetTest, GrowsWithoutAFixedLimit) {
  constexpr std::size_t kNames = 20000;
  NameSet set(CompareExact);
  // Tests i before lowering it, so the unsigned counter runs from 19999 down to 0 and the loop
  // still ends.
  for (std::size_t i = kNames; i-- > 0;) set.Add(Numbered(i));
  // Repeats of the first and the last name, the two ends of the search range.
  set.Add(Numbered(0));
  set.Add(Numbered(kNames - 1));
  ASSERT_EQ(set.Size(), kNames);
  for (std::size_t i = 0; i < kNames; ++i) {
    ASSERT_EQ(set.ItemAt(i), Numbered(i));
    const auto place = set.Find(Numbered(i));
    ASSERT_TRUE(place.present && place.position == i) << Numbered(i);
  }
  set.Add(std::string_view(""));  // sorts first
  EXPECT_EQ(set.Size(), kNames + 1);
  EXPECT_EQ(set.ItemAt(0), "");
}

TEST(LineListTest, KeepsEveryLineInTheOrderAdded) {
  LineList lines;
  for (const char* line : {"b", "a", "b", "", "a"}) lines.Append(line);
  std::vector<std::string> seen;
  // Copies each line, since the view passed in points into the list's own block.
  lines.Visit([&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "b", "", "a"}));
  EXPECT_EQ(lines.Size(), 5u);
  // The ends are 1, 2, 3, 3, 4, so entry 3 runs from 3 to 3 and is empty.
  EXPECT_EQ(lines.ItemAt(3), "");
  ExpectStop(213, true, [&] { lines.ItemAt(lines.Size()); });
}

TEST(LineListTest, GrowsWithoutAFixedLimit) {
  constexpr std::size_t kLines = 20000;
  LineList lines;
  // Odd lines are empty and add no bytes, so their end repeats the one before: 5, 5, 10, 10 and so
  // on.
  for (std::size_t i = 0; i < kLines; ++i) lines.Append(i % 2 == 0 ? Numbered(i) : Text());
  ASSERT_EQ(lines.Size(), kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    ASSERT_EQ(lines.ItemAt(i), i % 2 == 0 ? Numbered(i) : Text()) << "line " << i;
  }
  lines.Release();
  EXPECT_EQ(lines.Size(), 0u);
  // A first line always begins at byte 0, so bytes left over from before Release would show up in
  // front of "again".
  lines.Append("again");
  EXPECT_EQ(lines.ItemAt(0), "again");
}

}  // namespace
}  // namespace mailsift
