#include "notice/notice_placement.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"

namespace mailsift {
namespace {

using Op = FaultPlatform::Op;

class NoticePlacementTest : public ::testing::Test {
 protected:
  NoticePlacementTest() : scoped_(faults_) {
    fake_.AddDirectory("OUT");
    outbox_.Directory = "OUT\\";
    outbox_.NdnSequence = 7;
    faults_.before_operation = [this](Op op, const std::string& path) {
      if (op == Op::kSync) synced_.push_back(path);
      if (op == Op::kLink) linked_.push_back(path);
    };
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ScopedPlatform scoped_;
  NoticeOutbox outbox_;
  std::vector<std::string> synced_;
  std::vector<std::string> linked_;
};

TEST_F(NoticePlacementTest, NoticeIsLinkedToTheFirstFreeNameAfterItsSync) {
  fake_.AddFile("OUT/$NDN0007", "waiting");
  PlaceNotice(outbox_, "notice");
  EXPECT_EQ(outbox_.NdnSequence, 8);
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0008"), "notice");
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0007"), "waiting");
  EXPECT_FALSE(fake_.Exists("OUT/$NDN.TMP"));
  EXPECT_EQ(synced_, std::vector<std::string>{"OUT/$NDN.TMP"});
  EXPECT_EQ(linked_, std::vector<std::string>{"OUT/$NDN0008"});
}

TEST_F(NoticePlacementTest, UnsyncedWhenTheOutboxSaysSo) {
  outbox_.SyncNotices = false;
  PlaceNotice(outbox_, "notice");
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0007"), "notice");
  EXPECT_TRUE(synced_.empty());
}

// EOPNOTSUPP as EPERM: the notice is created under its own name, and so is
// every later one, without a temporary name or a link.
TEST_F(NoticePlacementTest, WithoutLinksNoticesAreCreatedUnderTheirOwnNames) {
  faults_.FailAt(Op::kLink, EOPNOTSUPP);
  PlaceNotice(outbox_, "first");
  EXPECT_TRUE(outbox_.LinksUnsupported);
  ++outbox_.NdnSequence;
  std::vector<std::string> opened;
  faults_.before_operation = [&](Op op, const std::string& path) {
    if (op == Op::kOpen || op == Op::kLink) opened.push_back(path);
  };
  PlaceNotice(outbox_, "second");
  EXPECT_EQ(opened, std::vector<std::string>{"OUT/$NDN0008"});
  EXPECT_EQ(outbox_.NdnSequence, 8);
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0007"), "first");
  EXPECT_EQ(fake_.FileBytes("OUT/$NDN0008"), "second");
  EXPECT_FALSE(fake_.Exists("OUT/$NDN.TMP"));
}

TEST_F(NoticePlacementTest, FailedLinkStopsTheRunAndLeavesNoNotice) {
  faults_.FailAt(Op::kLink, EIO);
  try {
    PlaceNotice(outbox_, "notice");
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(FailureMessage(stop.exit_code, stop.place), "Runtime error 162 at 0001:01F0.\r\n");
  }
  EXPECT_EQ(outbox_.NdnSequence, 7);
  EXPECT_EQ(fake_.Files().size(), 0u);
}

}  // namespace
}  // namespace mailsift
