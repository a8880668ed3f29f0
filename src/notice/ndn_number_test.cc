/*
 * Checks NoticeNumber against a table of names that convert and a list of names that must give no
 * number, covering blanks, signs, letter case and the cut after eight characters.
 */
#include "notice/ndn_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mailsift {
namespace {

TEST(NoticeNumberTest, ConvertsTheRestOfTheNameWhole) {
  struct Case {
    const char* name;
    std::int32_t number;
  };
  const Case cases[] = {
      {"$NDN0042", 42},
      {"$NDN0001", 1},
      {"$NDN9999", 9999},
      {"$NDN 12", 12},
      {"$NDN   7", 7},
      {"$NDN-5", -5},
      {"$NDN+7", 7},
      {"$NDN0", 0},
      {"$ndn0300", 300},
      {"$NDN12345678", 12345678},
      {"$NDN123456789", 12345678},  // only eight characters after "$NDN" count
      {"$NDN000000012", 1},
      {"$NDN-2147483648", -2147483},
  };
  for (const Case& c : cases) {
    const auto number = NoticeNumber(c.name);
    ASSERT_TRUE(number.has_value()) << "name: " << c.name;
    EXPECT_EQ(*number, c.number) << "name: " << c.name;
  }
  // Blanks are skipped only in front of the number, so one behind or inside it rejects the name,
  // as does a sign without digits.
  const char* rejected[] = {"$NDN",  "$NDNTEMP", "$NDN12 ", "$NDN1 2", "$NDN-", "$NDN+",
                            "$NDN ", "$NDN12A",  "$NDN--1", "$ND",     "",      "$NDN1.5"};
  for (const char* name : rejected) {
    EXPECT_FALSE(NoticeNumber(name).has_value()) << "name: " << name;
  }
}

}  // namespace
}  // namespace mailsift
