// Whole runs on the in-memory platform with a spool entry that is no file
// (a FIFO, a device, a dangling link) or that stops being one between the
// listing and the opening: the run goes as if the entry had never been
// listed, and the entry is never read.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

using Op = FaultPlatform::Op;

constexpr char kMessage[] = "From a@b.example Mon Jan  2 10:00:00 1995\r\n\r\nHi.\r\n";

// Where the odd entry stands in directory order among BOB (screened) and
// CAROL (not screened).
enum class Place { kFirst, kAfterScreened, kLast };

// A site with BOB and CAROL and, at `place`, the entry ODD made by `add`.
// ODD is excluded too, so it would be answered if it were read.
void BuildSite(FakePlatform& fake, Place place,
               const std::function<void(FakePlatform&)>& add = nullptr) {
  Build({.except = "BOB\r\nODD\r\n"}, fake);
  if (add && place == Place::kFirst) add(fake);
  fake.AddFile("SPOOL/BOB", kMessage);
  if (add && place == Place::kAfterScreened) add(fake);
  fake.AddFile("SPOOL/CAROL", kMessage);
  if (add && place == Place::kLast) add(fake);
}

struct Outcome {
  int exit_code = -1;
  std::string console;
  std::map<std::string, std::string> files;
};

// The run of the site without ODD.
Outcome ReferenceRun() {
  FakePlatform fake;
  BuildSite(fake, Place::kLast);
  Outcome outcome;
  outcome.exit_code = RunMailsift({}, fake);
  outcome.console = fake.console();
  outcome.files = fake.Files();
  return outcome;
}

struct Case {
  const char* what;
  std::function<void(FakePlatform&)> add;  // makes SPOOL/ODD
  // Changes SPOOL/ODD right before the program first opens it.
  std::function<void(FakePlatform&)> before_open;
};

TEST(SpoolEntriesRunTest, EntryThatIsNoFileIsPassedOverUnread) {
  const Outcome reference = ReferenceRun();
  ASSERT_EQ(reference.exit_code, 0);
  const auto plain_file = [](FakePlatform& fake) { fake.AddFile("SPOOL/ODD", kMessage); };
  const Case cases[] = {
      {"a FIFO", [](FakePlatform& fake) { fake.AddSpecial("SPOOL/ODD", FileKind::kOther); }, {}},
      {"a device",
       [](FakePlatform& fake) { fake.AddSpecial("SPOOL/ODD", FileKind::kCharacterDevice); },
       {}},
      {"a dangling link",
       [](FakePlatform& fake) {
         fake.AddFile("SPOOL/ODD", kMessage);
         fake.FailStat("SPOOL/ODD", ENOENT);
       },
       {}},
      {"a file the gateway takes before it is opened", plain_file,
       [](FakePlatform& fake) {
         int ignored = 0;
         fake.Remove("SPOOL/ODD", &ignored);
       }},
      {"a file that becomes a FIFO before it is opened", plain_file,
       [](FakePlatform& fake) {
         int ignored = 0;
         fake.Remove("SPOOL/ODD", &ignored);
         fake.AddSpecial("SPOOL/ODD", FileKind::kOther);
       }},
  };
  for (const Case& c : cases) {
    for (const Place place : {Place::kFirst, Place::kAfterScreened, Place::kLast}) {
      SCOPED_TRACE(std::string(c.what) + ", place " + std::to_string(static_cast<int>(place)));
      FakePlatform fake;
      FaultPlatform faults(fake);
      BuildSite(fake, place, c.add);
      bool opened = false;
      bool read = false;
      faults.before_operation = [&](Op op, const std::string& path) {
        if (path != "SPOOL/ODD") return;
        if (op == Op::kOpen && !opened && c.before_open) c.before_open(fake);
        opened = opened || op == Op::kOpen;
        read = read || op == Op::kRead;
      };
      EXPECT_EQ(RunMailsift({}, faults), 0) << fake.standard_output();
      EXPECT_EQ(fake.console(), reference.console);
      // Only an entry that was a file when it was listed is opened.
      EXPECT_EQ(opened, static_cast<bool>(c.before_open));
      EXPECT_FALSE(read);
      std::map<std::string, std::string> files = fake.Files();
      files.erase("SPOOL/ODD");
      EXPECT_EQ(files, reference.files);
    }
  }
}

}  // namespace
}  // namespace mailsift::testing
