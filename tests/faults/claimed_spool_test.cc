// The deletion of an answered spool file claims it first: renamed to
// NAME.$MS, compared with the file that was read, then removed. Mail the
// gateway adds meanwhile is never lost: written into the claimed file, it
// sends the file back under its name; written to a new file under the
// name, it waits there. Either way the next run answers it, once. And a
// NAME.$MS that a killed run left is renamed back before the scan when its
// name is free, or kept, and said so, when it is not.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/testing/fake_platform.h"
#include "support/testing/platform_wrapper.h"
#include "support/testing/scratch_platform.h"
#include "support/testing/system_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {

std::string MessageFrom(const std::string& address) {
  return "From " + address + " Mon Jan  2 10:00:00 1995\r\nFrom: <" + address + ">\r\n\r\nbody\r\n";
}

// The addressee of a notice.
std::string Addressee(const std::string& notice) {
  const std::size_t start = notice.find("\r\nTo: IN: ");
  if (start == std::string::npos) return "(no notice)";
  const std::size_t from = start + 10;
  return notice.substr(from, notice.find("\r\n", from) - from);
}

template <typename Site>
std::vector<std::string> NoticeAddressees(const Site& site) {
  std::vector<std::string> addressees;
  for (const auto& [path, bytes] : site.Files()) {
    if (path.rfind("OUT/", 0) == 0) addressees.push_back(Addressee(bytes));
  }
  return addressees;
}

// How many four-line records the log holds.
std::size_t Records(const std::string& log) { return SplitLines(log).size() / 4; }

// Appends to the end of the file open as `handle`.
void AppendThrough(Platform& platform, int handle, const std::string& bytes) {
  int error = 0;
  char skipped[4096];
  while (platform.Read(handle, skipped, sizeof skipped, &error) > 0) {
  }
  ASSERT_EQ(platform.Write(handle, bytes.data(), bytes.size(), &error),
            static_cast<long>(bytes.size()))
      << error;
}

// Delivers `bytes` to `path` as a gateway does: appended to the file of
// that name, or to a new one where the name is free.
void DeliverByName(Platform& platform, const std::string& path, const std::string& bytes) {
  int error = 0;
  int handle = platform.Open(path, OpenMode::kReadWrite, &error);
  if (handle < 0 && error == ENOENT)
    handle = platform.Open(path, OpenMode::kCreateExclusive, &error);
  ASSERT_GE(handle, 0) << error;
  AppendThrough(platform, handle, bytes);
  platform.Close(handle, &error);
}

// Holds the run right after a spool file is claimed, before the claimed
// file is compared and removed, and lets the gateway act then.
class HeldAtTheClaim final : public PlatformWrapper {
 public:
  HeldAtTheClaim(Platform& target, std::string path, std::function<void()> gateway)
      : PlatformWrapper(target), path_(std::move(path)), gateway_(std::move(gateway)) {}

  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override {
    if (!PlatformWrapper::RenameNoReplace(existing, name, error)) return false;
    if (existing == path_ && name == path_ + ".$MS" && gateway_) {
      std::function<void()> gateway = std::move(gateway_);
      gateway_ = nullptr;
      gateway();
    }
    return true;
  }
  bool held() const { return !gateway_; }

 private:
  const std::string path_;
  std::function<void()> gateway_;
};

TEST(GatewayRaceTest, MailAddedWhileTheFileIsClaimedIsAnsweredByTheNextRun) {
  const std::string original = MessageFrom("a@a.example") + MessageFrom("b@b.example");
  const std::string late = MessageFrom("late@c.example");
  for (const bool opened_before : {true, false}) {
    SCOPED_TRACE(opened_before ? "through a descriptor opened before the claim"
                               : "through a new open by name");
    const std::unique_ptr<Platform> system = NewSystemPlatform();
    ScratchPlatform site(*system);
    Build({.password = "alice:x:Sysop:\r\n", .log_name = "LOG", .files = {{"SPOOL/BOB", original}}},
          site);
    int error = 0;
    int early = -1;
    if (opened_before) {
      early = site.Open("SPOOL/BOB", OpenMode::kReadWrite, &error);
      ASSERT_GE(early, 0) << error;
    }
    HeldAtTheClaim held(site, "SPOOL/BOB", [&] {
      ASSERT_FALSE(site.Exists("SPOOL/BOB"));
      if (opened_before) {
        AppendThrough(site, early, late);
      } else {
        DeliverByName(site, "SPOOL/BOB", late);
      }
    });

    ASSERT_EQ(RunMailsift({}, held), 0) << site.console();
    ASSERT_TRUE(held.held());
    if (early >= 0) site.Close(early, &error);
    EXPECT_FALSE(site.Exists("SPOOL/BOB.$MS"));
    if (opened_before) {
      // The claimed file grew: it went back under its name, unanswered.
      EXPECT_EQ(site.FileBytes("SPOOL/BOB"), original + late);
      EXPECT_NE(site.console().find(" Creating NDN to: b@b.example\n"
                                    "SPOOL/BOB changed while it was read; kept for the next run\n"),
                std::string::npos)
          << site.console();
      EXPECT_EQ(NoticeAddressees(site), std::vector<std::string>{});
      EXPECT_EQ(site.FileBytes("LOG"), "");
    } else {
      // The claimed file was the one read: removed, answered; the new mail
      // waits under the name.
      EXPECT_EQ(site.FileBytes("SPOOL/BOB"), late);
      EXPECT_NE(site.console().find(" Creating NDN to: b@b.example\nSPOOL/BOB deleted\n"),
                std::string::npos)
          << site.console();
      EXPECT_EQ(NoticeAddressees(site), (std::vector<std::string>{"a@a.example", "b@b.example"}));
      EXPECT_EQ(Records(site.FileBytes("LOG")), 2u);
    }

    ASSERT_EQ(RunMailsift({}, site), 0) << site.console();
    EXPECT_FALSE(site.Exists("SPOOL/BOB"));
    EXPECT_FALSE(site.Exists("SPOOL/BOB.$MS"));
    EXPECT_EQ(NoticeAddressees(site),
              (std::vector<std::string>{"a@a.example", "b@b.example", "late@c.example"}));
    EXPECT_EQ(Records(site.FileBytes("LOG")), 3u);
  }
}

// A site in memory with BOB and ANN excluded and no log.
void BuildSite(FakePlatform& fake) {
  Build({.except = "ANN\r\nBOB\r\n", .password = "alice:x:Sysop:\r\n"}, fake);
}

constexpr char kOpening[] =
    "MAILSIFT V1.07 - returns incoming MG/I mail for excluded Internet usernames\n"
    "Written for UUPLUS spool screening; free to use and to pass on.\n"
    " * NDN.ASC File not found, using default notice text *\n"
    "\n";

// A claimed file whose name is free is renamed back before the scan, in any
// letter case, and answered in this run, once.
TEST(LeftClaimTest, ClaimedFileWhoseNameIsFreeIsRenamedBackAndAnswered) {
  for (const char* left : {"SPOOL/BOB.$MS", "SPOOL/bob.$ms"}) {
    SCOPED_TRACE(left);
    FakePlatform fake;
    BuildSite(fake);
    fake.AddFile("SPOOL/ANN", MessageFrom("c@c.example"));
    fake.AddFile(left, MessageFrom("a@a.example"));
    ASSERT_EQ(RunMailsift({}, fake), 0) << fake.standard_output();
    const std::string name = std::string(left).substr(0, 9);  // "SPOOL/BOB" or "SPOOL/bob"
    EXPECT_EQ(fake.console(), std::string(kOpening) +
                                  "scanning SPOOL/ANN\n"
                                  "Processing email to excluded user ANN@bbs.example.com\n"
                                  " Creating NDN to: c@c.example\n"
                                  "SPOOL/ANN deleted\n"
                                  "scanning " +
                                  name +
                                  "\n"
                                  "Processing email to excluded user BOB@bbs.example.com\n"
                                  " Creating NDN to: a@a.example\n" +
                                  name +
                                  " deleted\n"
                                  "\n"
                                  "\n"
                                  "2 spool files examined:\n"
                                  "2 batches to 2 excluded IDs, 2 NDNs returned.\n");
    EXPECT_EQ(fake.files_renamed().front(), name);
    EXPECT_FALSE(fake.Exists(left));
    EXPECT_FALSE(fake.Exists(name));
    EXPECT_EQ(NoticeAddressees(fake), (std::vector<std::string>{"c@c.example", "a@a.example"}));
  }
}

// A claimed file whose name the gateway took again: both stay as they are,
// neither is answered, and the console says so, before the scan and when
// the file of that name comes; the other files are answered.
TEST(LeftClaimTest, ClaimedFileWhoseNameIsTakenStaysWithTheFileOfThatName) {
  FakePlatform fake;
  BuildSite(fake);
  fake.AddFile("SPOOL/ANN", MessageFrom("c@c.example"));
  fake.AddFile("SPOOL/BOB.$MS", MessageFrom("a@a.example"));
  fake.AddFile("SPOOL/BOB", MessageFrom("b@b.example"));
  ASSERT_EQ(RunMailsift({}, fake), 0) << fake.standard_output();
  EXPECT_EQ(fake.console(), std::string(kOpening) +
                                "SPOOL/BOB.$MS kept: SPOOL/BOB exists\n"
                                "scanning SPOOL/ANN\n"
                                "Processing email to excluded user ANN@bbs.example.com\n"
                                " Creating NDN to: c@c.example\n"
                                "SPOOL/ANN deleted\n"
                                "scanning SPOOL/BOB\n"
                                "Processing email to excluded user BOB@bbs.example.com\n"
                                "SPOOL/BOB kept: SPOOL/BOB.$MS exists\n"
                                "\n"
                                "\n"
                                "2 spool files examined:\n"
                                "2 batches to 2 excluded IDs, 1 NDNs returned.\n");
  EXPECT_EQ(fake.FileBytes("SPOOL/BOB.$MS"), MessageFrom("a@a.example"));
  EXPECT_EQ(fake.FileBytes("SPOOL/BOB"), MessageFrom("b@b.example"));
  EXPECT_EQ(NoticeAddressees(fake), std::vector<std::string>{"c@c.example"});
  EXPECT_EQ(fake.files_renamed(), std::vector<std::string>{"SPOOL/ANN.$MS"});  // ANN's claim
}

}  // namespace
}  // namespace mailsift::testing
