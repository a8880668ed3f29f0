#include "config/name_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace mailsift {
namespace {

TEST(PasswordLineTest, TakesUsernameAndUserId) {
  struct Case {
    std::string line;
    std::string username;
    std::string user_id;
  };
  // Pieces that put the third colon at a chosen place: "dave::" fills
  // positions 1 to 6, so 73 more characters put a colon at position 80.
  const std::string at_80 = "dave::" + std::string(73, 'D') + ":";
  const std::string at_81 = "dave::" + std::string(74, 'D') + ":";
  const Case cases[] = {
      {"bob::BobUser:", "BOB", "BobUser"},
      {"bob::BobUser", "BOB", ""},
      {"bob", "", ""},
      {"", "", ""},
      {"bob:x:", "BOB", ""},
      {":x:Id:", "", "Id"},
      {"mIxEd:pw:MiXeD User:4:5:6", "MIXED", "MiXeD User"},
      {"eve:pw::rest", "EVE", ""},
      {"carol:pw:" + std::string(80, 'c') + ":", "CAROL", ""},
      {at_80, "DAVE", std::string(73, 'D')},
      {at_81, "DAVE", ""},
      // The username is not held to the first 80 characters.
      {std::string(90, 'a') + ":x:Id:", std::string(90, 'A'), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PasswordUsername(c.line), c.username) << "line: " << c.line;
    EXPECT_EQ(PasswordUserId(c.line), c.user_id) << "line: " << c.line;
  }
}

}  // namespace
}  // namespace mailsift
