/*
 * Tests BatchList through its public calls: look-up that ignores letter case, dropping of
 * duplicates, sorted visiting, growth of the hash table and reuse after Release. Batches are made
 * with empty header lists, since only addresses and dates are compared.
 */
#include "screen/batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailsift {
namespace {

// Visit sorts before it calls back, so the result shows list order, not the order of addition.
std::vector<std::string> Addresses(const BatchList& batches) {
  std::vector<std::string> addresses;
  batches.Visit([&addresses](const Batch& batch) { addresses.push_back(batch.ReturnAddress); });
  return addresses;
}

TEST(BatchListTest, LooksAddressesUpWithTheCaseOfAToZIgnored) {
  struct Case {
    std::string added;
    std::string looked_up;
    bool found;
  };
  const Case cases[] = {
      {"bob@example.com", "bob@example.com", true},
      {"bob@example.com", "BOB@EXAMPLE.COM", true},
      {"Bob@Example.Com", "bOB@eXAMPLE.cOM", true},
      // Longer than one step of eight bytes, and a part step behind.
      {"a.long.name.for.someone@mail.example.org", "A.LONG.NAME.FOR.SOMEONE@MAIL.EXAMPLE.ORG",
       true},
      {"bob@example.com", "bob@example.co", false},
      {"bob@example.com", "bob@example.comm", false},
      {"bob@example.com", "bob@exbmple.com", false},
      // Only a to z fold: "@" and "`", "[" and "{", and bytes from 0x80 on
      // differ in the same bit as a letter's two cases but are not letters.
      {"a@b", "a`b", false},
      {"a[b", "a{b", false},
      {"\xC1@b", "\xE1@b", false},
      {"", "", true},
      {"", "x", false},
  };
  // A fresh list for each case, so that an address added by an earlier one cannot satisfy the
  // look-up.
  for (const Case& c : cases) {
    BatchList batches;
    batches.Add(MakeBatch(c.added, "", LineList()));
    EXPECT_EQ(batches.Contains(c.looked_up), c.found) << c.added << " / " << c.looked_up;
  }
}

// The date texts number the additions, which tells afterwards which of two batches with equal
// addresses was kept.
TEST(BatchListTest, KeepsTheFirstBatchOfAnAddressAndListsThemInOrder) {
  BatchList batches;
  batches.Add(MakeBatch("carol@example.com", "1", LineList()));
  batches.Add(MakeBatch("alice@example.com", "2", LineList()));
  batches.Add(MakeBatch("CAROL@example.com", "3", LineList()));
  batches.Add(MakeBatch("Bob@example.com", "4", LineList()));
  EXPECT_EQ(batches.Size(), 3u);
  // In plain byte order "Bob" would come before "alice", as "B" is below "a"; its place in the
  // middle shows that sorting ignores case.
  EXPECT_EQ(Addresses(batches), (std::vector<std::string>{"alice@example.com", "Bob@example.com",
                                                          "carol@example.com"}));
  std::vector<std::string> dates;
  batches.Visit([&dates](const Batch& batch) { dates.push_back(batch.DateText); });
  // "3" is missing because the second carol was dropped, and "1" shows that the first one stayed.
  EXPECT_EQ(dates, (std::vector<std::string>{"2", "4", "1"}));
}

TEST(BatchListTest, FindsEveryAddressAsTheTableGrowsAndNoneAfterRelease) {
  BatchList batches;
  // The table starts at 64 slots and doubles once it would be over half full, first at the 33rd
  // addition; 5000 addresses take it to 16384.
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    batches.Add(MakeBatch("user" + std::to_string(i) + "@example.com", "", LineList()));
    ASSERT_TRUE(batches.Contains("USER" + std::to_string(i) + "@EXAMPLE.COM")) << i;
  }
  EXPECT_EQ(batches.Size(), static_cast<std::size_t>(kCount));
  // A second pass after the last growth, since each rehash must carry over the addresses added
  // long before it.
  for (int i = 0; i < kCount; ++i) {
    EXPECT_TRUE(batches.Contains("user" + std::to_string(i) + "@example.com")) << i;
    EXPECT_FALSE(batches.Contains("user" + std::to_string(i) + "@example.net")) << i;
  }
  batches.Release();
  EXPECT_EQ(batches.Size(), 0u);
  // Release leaves no slots at all, so Contains has to answer before it works out a slot index.
  EXPECT_FALSE(batches.Contains("user1@example.com"));
  // The next addition has to build the table anew from nothing.
  batches.Add(MakeBatch("user1@example.com", "", LineList()));
  EXPECT_TRUE(batches.Contains("USER1@example.com"));
}

}  // namespace
}  // namespace mailsift
