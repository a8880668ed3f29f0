/*
 * Runs PlaceNotice against an in-memory platform wrapped in one that can inject faults, and checks
 * both the sequence of file operations and the files left in the directory. A hook called before
 * each operation records it, or slips in a rival file at the moment a name is about to be claimed.
 * The tests cover the four placements, the move from one to the next when the file system refuses,
 * and the clean-up when a run stops midway. Expected operation lists are exact, so a change in the
 * order of steps in PlaceNotice shows up here.
 */
#include "notice/notice_placement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

// The temporary names of the fake process, by serial.
std::string Temporary(int serial) {
  return "OUT/$NDN" + std::to_string(FakePlatform::kProcessId) + "-" + std::to_string(serial) +
         ".TMP";
}

// Starts each test with number 7 both taken by a waiting file and next in the sequence, so the
// first notice placed has to move on to 8.
class NoticePlacementTest : public ::testing::Test {
 protected:
  NoticePlacementTest() : scoped_(faults_) {
    fake_.AddDirectory("OUT");
    fake_.AddFile("OUT/$NDN0007", "waiting");
    // The directory is set with a backslash, while the fake's paths and the recorded operations
    // use "/".
    outbox_.Directory = "OUT\\";
    outbox_.NdnSequence = 7;
    faults_.before_operation = [this](Op op, const std::string& path) {
      // Indexed by the value of Op, so the names must stay in the order of that enumeration.
      static const char* const kNames[] = {"open",     "read", "write", "close",  "remove", "sync",
                                           "truncate", "list", "link",  "rename", "lock"};
      operations_.push_back(std::string(kNames[static_cast<int>(op)]) + " " + path);
    };
  }

  // Places "notice" and returns the file operations it took.
  std::vector<std::string> Place(const std::string& content = "notice") {
    // Drops what earlier placements recorded, so that a test calling this several times compares
    // one placement at a time.
    operations_.clear();
    PlaceNotice(outbox_, content);
    return operations_;
  }

  // The order of these members matters: faults_ wraps fake_ and scoped_ is built from faults_, so
  // each must be constructed before the next and outlive it.
  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_;
  NoticeOutbox outbox_;
  std::vector<std::string> operations_;
};

// The notice is written without a name, synced, and linked to the first
// free name: nothing but the whole notice ever appears in the directory.
TEST_F(NoticePlacementTest, UnnamedNoticeIsLinkedToTheFirstFreeName) {
  // The sync comes before the link because the outbox's default durability is kEachFile. Name
  // look-ups are not among the recorded operations, so the step from 7 to 8 does not show.
  EXPECT_EQ(Place(), (std::vector<std::string>{"open OUT/", "write OUT/", "sync OUT/",
                                               "link OUT/$NDN0008", "close OUT/"}));
  EXPECT_EQ(outbox_.NdnSequence, 8);
  EXPECT_EQ(outbox_.Placement, NoticePlacement::kUnnamed);
  EXPECT_EQ(fake_.Files(), (std::map<std::string, std::string>{{"OUT/$NDN0007", "waiting"},
                                                               {"OUT/$NDN0008", "notice"}}));
  // The nameless file must not linger once it is linked and closed.
  EXPECT_EQ(fake_.anonymous_files(), 0u);
}

TEST_F(NoticePlacementTest, OnlyTheEachFileDurabilitySyncsANotice) {
  for (const NoticeDurability durability :
       {NoticeDurability::kNone, NoticeDurability::kWholeFileSystem}) {
    outbox_.Durability = durability;
    // rfind with position 0 matches only at the start, so a result of 0 would mean that the
    // operation is a sync.
    for (const std::string& operation : Place()) EXPECT_NE(operation.rfind("sync", 0), 0u);
  }
  // The outbox still has kWholeFileSystem from the loop's last round; this repeats the check on
  // the temporary-name path, which syncs in WriteWhole.
  outbox_.Placement = NoticePlacement::kLinkedTemporary;
  for (const std::string& operation : Place()) EXPECT_NE(operation.rfind("sync", 0), 0u);
}

// A name taken between its look-up and the link is passed over, and the
// file that took it is left alone.
TEST_F(NoticePlacementTest, NameTakenBeforeTheLinkMovesTheNoticeOn) {
  for (const NoticePlacement placement :
       {NoticePlacement::kUnnamed, NoticePlacement::kLinkedTemporary,
        NoticePlacement::kRenamedTemporary, NoticePlacement::kUnderItsOwnName}) {
    SCOPED_TRACE(static_cast<int>(placement));
    // A platform of its own for each placement, so that number 1 is free again at the start of
    // each round.
    FakePlatform fake;
    FaultPlatform faults(fake);
    ScopedPlatform scoped(faults);
    fake.AddDirectory("OUT");
    NoticeOutbox outbox;
    outbox.Directory = "OUT/";
    outbox.NdnSequence = 1;
    outbox.Placement = placement;
    bool intruded = false;
    faults.before_operation = [&](Op op, const std::string&) {
      // The rival file must appear after the look-up found the name free but before the operation
      // that claims it. That is the link or rename, or the open when the notice is created under
      // its own name; in the other placements an open does not claim a notice name and is let
      // through.
      if (intruded || (op != Op::kLink && op != Op::kRename && op != Op::kOpen)) return;
      if (op == Op::kOpen && placement != NoticePlacement::kUnderItsOwnName) return;
      intruded = true;
      fake.AddFile("OUT/$NDN0001", "from elsewhere");
    };
    PlaceNotice(outbox, "notice");
    EXPECT_EQ(outbox.NdnSequence, 2);
    EXPECT_EQ(fake.Files(), (std::map<std::string, std::string>{{"OUT/$NDN0001", "from elsewhere"},
                                                                {"OUT/$NDN0002", "notice"}}));
  }
}

// Each refusal of the file system moves the run down for good: a temporary
// name of its own linked, then renamed, then the notice's own name.
TEST_F(NoticePlacementTest, EachRefusalMovesThePlacementDown) {
  // The first "open OUT/" below is the refused attempt at a nameless file. Nothing was written by
  // then, so the content goes out once, under the temporary name.
  fake_.set_anonymous_files_supported(false);
  const std::string first = Temporary(1);
  EXPECT_EQ(Place("first"), (std::vector<std::string>{
                                "open OUT/", "open " + first, "write " + first, "sync " + first,
                                "close " + first, "link OUT/$NDN0008", "remove " + first}));
  EXPECT_EQ(outbox_.Placement, NoticePlacement::kLinkedTemporary);

  fake_.set_links_supported(false);
  const std::string second = Temporary(2);
  // The refused link is followed by a rename of the same temporary file to the same number,
  // without writing it again. No remove follows, since the rename took the temporary name away.
  EXPECT_EQ(Place("second"), (std::vector<std::string>{
                                 "open " + second, "write " + second, "sync " + second,
                                 "close " + second, "link OUT/$NDN0009", "rename OUT/$NDN0009"}));
  EXPECT_EQ(outbox_.Placement, NoticePlacement::kRenamedTemporary);

  fake_.set_rename_supported(false);
  const std::string third = Temporary(3);
  // With renames refused too, the temporary file is removed and the content written a second time,
  // under the notice's own name. The number stays 10, because a refusal does not use it up.
  EXPECT_EQ(Place("third"),
            (std::vector<std::string>{"open " + third, "write " + third, "sync " + third,
                                      "close " + third, "rename OUT/$NDN0010", "remove " + third,
                                      "open OUT/$NDN0010", "write OUT/$NDN0010",
                                      "sync OUT/$NDN0010", "close OUT/$NDN0010"}));
  EXPECT_EQ(outbox_.Placement, NoticePlacement::kUnderItsOwnName);
  // The placement is remembered in the outbox, so the refused methods are not tried again.
  EXPECT_EQ(Place("fourth"), (std::vector<std::string>{"open OUT/$NDN0011", "write OUT/$NDN0011",
                                                       "sync OUT/$NDN0011", "close OUT/$NDN0011"}));
  EXPECT_EQ(fake_.Files(), (std::map<std::string, std::string>{{"OUT/$NDN0007", "waiting"},
                                                               {"OUT/$NDN0008", "first"},
                                                               {"OUT/$NDN0009", "second"},
                                                               {"OUT/$NDN0010", "third"},
                                                               {"OUT/$NDN0011", "fourth"}}));
}

// Temporary names left by a killed run of the same process identifier are
// another run's files: passed over, never opened, linked or removed.
TEST_F(NoticePlacementTest, TemporaryNamesOfOthersAreLeftAlone) {
  outbox_.Placement = NoticePlacement::kRenamedTemporary;
  fake_.AddFile(Temporary(1), "left by a killed run");
  fake_.AddFile(Temporary(2), "left by another");
  // Exclusive creation fails for serials 1 and 2, so the notice is written under serial 3 and
  // renamed from there.
  Place();
  EXPECT_EQ(fake_.FileBytes(Temporary(1)), "left by a killed run");
  EXPECT_EQ(fake_.FileBytes(Temporary(2)), "left by another");
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0008"), "notice");
  EXPECT_FALSE(fake_.Exists(Temporary(3)));
  EXPECT_EQ(fake_.files_removed(), std::vector<std::string>{});
  EXPECT_EQ(fake_.files_renamed(), std::vector<std::string>{"OUT/$NDN0008"});
}

// A stop while the notice is written leaves nothing behind, in each
// placement: not the notice, not its temporary name.
TEST_F(NoticePlacementTest, StopWhileWritingLeavesNothing) {
  struct Case {
    NoticePlacement placement;
    Op op;
    int error;
    const char* message;
  };
  // The link and rename cases use EIO, which counts as a failure and not as a refusal: the run
  // stops instead of moving down to the next placement. In the kClose case the notice already has
  // its name when the failure comes, so that name has to be taken away again.
  const Case cases[] = {
      {NoticePlacement::kUnnamed, Op::kWrite, ENOSPC, "Runtime error 101 at 0001:0164.\r\n"},
      {NoticePlacement::kUnnamed, Op::kLink, EIO, "Runtime error 162 at 0001:01F0.\r\n"},
      {NoticePlacement::kUnnamed, Op::kClose, EIO, "Runtime error 162 at 0001:01A0.\r\n"},
      {NoticePlacement::kLinkedTemporary, Op::kSync, EIO, "Runtime error 162 at 0001:01DC.\r\n"},
      {NoticePlacement::kLinkedTemporary, Op::kLink, EIO, "Runtime error 162 at 0001:01F0.\r\n"},
      {NoticePlacement::kRenamedTemporary, Op::kRename, EIO, "Runtime error 162 at 0001:01F0.\r\n"},
      {NoticePlacement::kUnderItsOwnName, Op::kWrite, 0, "Runtime error 101 at 0001:0164.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.placement)) + " " + c.message);
    outbox_.Placement = c.placement;
    // The cases share one outbox and one directory, so both settings are put back before each.
    outbox_.NdnSequence = 7;
    faults_.FailAt(c.op, c.error);
    // The stop arrives as an exception, and unwinding the stack is what runs the destructors that
    // remove unfinished files.
    try {
      Place();
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(FailureMessage(stop.exit_code, stop.place), c.message);
    }
    // The sequence moves only once a notice is placed, so a stopped one leaves its number unused.
    EXPECT_EQ(outbox_.NdnSequence, 7);
    EXPECT_EQ(fake_.Files(), (std::map<std::string, std::string>{{"OUT/$NDN0007", "waiting"}}));
    EXPECT_EQ(fake_.anonymous_files(), 0u);
  }
}

}  // namespace
}  // namespace mailsift
