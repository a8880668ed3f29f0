#include "support/name_set.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_util.h"

namespace mailsift {
namespace {

std::vector<Text> Members(const NameSet& set) {
  std::vector<Text> members;
  set.Visit([&](const Text& name) { members.push_back(name); });
  return members;
}

// Runs `action`, which must end the run with run-time failure `number`.
void ExpectFailure(int number, const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no stop, expected failure " << number;
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, number);
    EXPECT_TRUE(stop.is_failure);
  }
}

// Five-digit names 00000, 00001, ... in ascending order under both orderings.
Text Numbered(std::size_t i) { return ZeroPad(static_cast<std::int32_t>(i), 5); }

TEST(NameSetTest, OrdersAndDropsRepeats) {
  struct Case {
    const char* ordering_name;
    Ordering ordering;
    std::vector<Text> added;
    std::vector<Text> members;  // in set order
  };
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
    NameSet set(c.ordering, 2, 1);
    for (const Text& name : c.added) set.Add(name);
    std::string label = c.ordering_name;
    for (const Text& name : c.added) label += " [" + name + "]";
    EXPECT_EQ(Members(set), c.members) << label;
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
  EXPECT_EQ(CompareNoCase("a", "zzzz"), -1);
  EXPECT_EQ(CompareNoCase("\xFF", "A"), 1);
  EXPECT_EQ(CompareNoCase("sysop", "SYSOP"), 0);
  EXPECT_EQ(CompareNoCase("AB", "abc"), -1);
  EXPECT_LT(CompareExact("", "\x01"), 0);
  EXPECT_GT(CompareExact("\x80", "\x7F"), 0);  // bytes compare unsigned
  EXPECT_EQ(CompareExact("Sysop", "Sysop"), 0);
}

TEST(NameSetTest, FindGivesTheStoredSpellingOrTheInsertPosition) {
  NameSet ids(CompareNoCase, 8, 4);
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
  const Case cases[] = {
      {"", false, 0},       {"ALICE", true, 0}, {"b", false, 1},
      {"SYSOPS", false, 2}, {"zED", true, 2},   {"zz", false, 3},  // above every member: Size
  };
  for (const Case& c : cases) {
    const auto place = ids.Find(c.key);
    EXPECT_EQ(place.present, c.present) << "key [" << c.key << "]";
    EXPECT_EQ(place.position, c.position) << "key [" << c.key << "]";
  }

  const NameSet empty(CompareExact, 8, 4);
  for (const char* key : {"", "BOB"}) {
    const auto place = empty.Find(key);
    EXPECT_FALSE(place.present) << "key [" << key << "]";
    EXPECT_EQ(place.position, 0u) << "key [" << key << "]";
  }
}

TEST(NameSetTest, ItemAtOutsideTheSetStopsWith213) {
  NameSet set(CompareExact, 8, 4);
  ExpectFailure(213, [&] { set.ItemAt(0); });
  set.Add(std::string_view("BOB"));
  set.Add(std::string_view("ALICE"));
  ExpectFailure(213, [&] { set.ItemAt(set.Size()); });
}

TEST(NameSetTest, HoldsAtMost16380Names) {
  // Room 8 growing by 4 reaches 16380 exactly; room 3 growing by 7 does not,
  // so its last step must stop at the limit rather than pass it.
  struct Case {
    std::size_t room;
    std::size_t growth;
  };
  for (const Case c : {Case{8, 4}, Case{3, 7}}) {
    SCOPED_TRACE("room " + std::to_string(c.room) + " growth " + std::to_string(c.growth));
    NameSet set(CompareExact, c.room, c.growth);
    for (std::size_t i = 0; i < 16380; ++i) set.Add(Numbered(i));
    ASSERT_EQ(set.Size(), 16380u);

    set.Add(Numbered(0));  // present: nothing changes, no stop
    set.Add(Numbered(16379));
    EXPECT_EQ(set.Size(), 16380u);

    ExpectFailure(214, [&] { set.Add(Numbered(16380)); });
    ExpectFailure(214, [&] { set.Add(std::string_view("")); });  // sorts first
    EXPECT_EQ(set.Size(), 16380u);
    EXPECT_EQ(set.ItemAt(0), Numbered(0));
    EXPECT_EQ(set.ItemAt(16379), Numbered(16379));
  }
}

TEST(LineListTest, KeepsEveryLineInTheOrderAdded) {
  LineList lines(2, 1);
  for (const char* line : {"b", "a", "b", "", "a"}) lines.Append(line);
  std::vector<std::string> seen;
  lines.Visit([&](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "b", "", "a"}));
  EXPECT_EQ(lines.Size(), 5u);
  EXPECT_EQ(lines.ItemAt(3), "");
  ExpectFailure(213, [&] { lines.ItemAt(lines.Size()); });
}

TEST(LineListTest, HoldsAtMost16380Lines) {
  LineList lines(16, 4);
  for (std::size_t i = 0; i < 16380; ++i) lines.Append(Numbered(i));
  ExpectFailure(214, [&] { lines.Append("one more"); });
  ExpectFailure(214, [&] { lines.Append(""); });
  EXPECT_EQ(lines.Size(), 16380u);
  EXPECT_EQ(lines.ItemAt(16379), Numbered(16379));
}

}  // namespace
}  // namespace mailsift
