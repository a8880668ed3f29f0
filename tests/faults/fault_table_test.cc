// Every file operation of a whole run made to fail in turn, with every kind
// of error and as a short write: the run stops with the failure number, and
// no mail is lost, no notice is left truncated or written twice, and the log
// holds a whole record for each notice and nothing else. The table runs in
// memory and again on the real file system, in a scratch directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "faults/fault_site.h"
#include "run/run_driver.h"
#include "screen/spool_reader.h"
#include "support/file_names.h"
#include "support/testing/fake_platform.h"
#include "support/testing/fault_platform.h"
#include "support/testing/scratch_platform.h"
#include "support/testing/system_platform.h"

namespace mailsift::testing {
namespace {

using Op = FaultPlatform::Op;

struct Operation {
  Op op;
  std::string path;
};

const char* OpName(Op op) {
  switch (op) {
    case Op::kOpen: return "open";
    case Op::kRead: return "read";
    case Op::kWrite: return "write";
    case Op::kClose: return "close";
    case Op::kRemove: return "remove";
    case Op::kSync: return "sync";
    case Op::kTruncate: return "truncate";
    case Op::kListDirectory: return "list directory";
    case Op::kLink: return "link";
    case Op::kRename: return "rename";
    case Op::kLock: return "lock";
  }
  return "?";
}

// The platforms the table runs on: in memory, as each file system the
// notices may meet would have it, and the real disk in a scratch directory.
// Each gives a fresh site's platform.
struct InMemory {
  static constexpr char kName[] = "InMemory";
  static std::unique_ptr<FakePlatform> NewSite() { return std::make_unique<FakePlatform>(); }
};

// Without anonymous files: each notice under a temporary name, linked.
struct InMemoryTemporaryNames {
  static constexpr char kName[] = "InMemoryTemporaryNames";
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = std::make_unique<FakePlatform>();
    site->set_anonymous_files_supported(false);
    return site;
  }
};

// Without links either: the temporary name renamed.
struct InMemoryWithoutLinks {
  static constexpr char kName[] = "InMemoryWithoutLinks";
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = InMemoryTemporaryNames::NewSite();
    site->set_links_supported(false);
    return site;
  }
};

// Without a no-replace rename either: each notice under its own name.
struct InMemoryOwnNames {
  static constexpr char kName[] = "InMemoryOwnNames";
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = InMemoryWithoutLinks::NewSite();
    site->set_rename_supported(false);
    return site;
  }
};

// Without a flush of the whole file system: each notice synced.
struct InMemoryEachFileSynced {
  static constexpr char kName[] = "InMemoryEachFileSynced";
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = std::make_unique<FakePlatform>();
    site->set_file_system_sync_supported(false);
    return site;
  }
};

struct OnDisk {
  static constexpr char kName[] = "OnDisk";
  static std::unique_ptr<ScratchPlatform> NewSite() {
    static const std::unique_ptr<Platform> real = NewSystemPlatform();
    return std::make_unique<ScratchPlatform>(*real);
  }
};

template <typename Config>
auto NewSite() {
  return Config::NewSite();
}

// A temporary name a notice is written under before it gets its own.
bool IsTemporaryName(const std::string& path) {
  return path.rfind(std::string(kOutboundDir) + "$NDN", 0) == 0 && path.size() > 4 &&
         path.substr(path.size() - 4) == ".TMP";
}

constexpr char kSpoolDir[] = "SPOOL/";

bool IsScreenedSpool(const std::string& path) {
  for (const SpoolFile& spool : ScreenedSpoolFiles()) {
    if (spool.path == path) return true;
  }
  return false;
}

// What a run without faults gives, with the notice template and without it
// (the run falls back on the default notice when its probe of NDN.ASC fails).
struct Reference {
  std::vector<Operation> operations;
  std::map<std::string, std::vector<std::string>> notices_by_user;
};

template <typename Config>
Reference CleanRun(bool with_template) {
  Reference reference;
  const auto site = NewSite<Config>();
  FaultPlatform faults(*site);
  BuildSite(*site, with_template);
  faults.before_operation = [&](Op op, const std::string& path) {
    reference.operations.push_back(Operation{op, path});
  };
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 0) << site->standard_output();
  EXPECT_EQ(static_cast<int>(reference.operations.size()), faults.operation_count());
  const std::string log = site->FileBytes(kLogPath);
  std::vector<LogRecord> records;
  EXPECT_EQ(log.substr(0, sizeof kOldLogRecord - 1), kOldLogRecord);
  EXPECT_TRUE(ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records)) << log;
  const auto notices = NewNotices(*site);
  EXPECT_EQ(records.size(), notices.size());
  std::size_t i = 0;
  for (const auto& [path, bytes] : notices) {
    if (i < records.size()) reference.notices_by_user[records[i].username].push_back(bytes);
    ++i;
  }
  return reference;
}

struct Fault {
  std::string where;  // for the messages
  int number;         // the failure number the run must stop with
  bool tolerated;     // the program may go on, or take another path
  bool on_log_write;  // the last notice may lack its record
};

template <typename Config>
class FaultChecker {
 public:
  FaultChecker() : with_(CleanRun<Config>(true)), without_(CleanRun<Config>(false)) {
    for (const Reference* reference : {&with_, &without_}) {
      for (const auto& [user, notices] : reference->notices_by_user) {
        for (const std::string& notice : notices) user_of_[notice] = user;
      }
    }
  }

  const std::vector<Operation>& operations() const { return with_.operations; }

  // Whether the program may go on past a failure of operation `n`: the
  // probes of FileExists (an open directly followed by its close), the
  // spool directory's lock (a run without it still never takes another's
  // notice) and its release, the removals of the temporary name a notice
  // was linked from (a name left there harms nothing), and the
  // choice of the flush of the outbound file system in setup (the open of
  // the directory and its trial flush, after which a refusal leaves each
  // notice synced on its own, and the closing of that handle).
  bool Tolerated(std::size_t n) const {
    const auto& ops = with_.operations;
    const Operation& at = ops[n];
    if (at.op == Op::kLock) return true;
    if (at.op == Op::kClose && at.path == kSpoolDir) return true;  // the lock's release
    if (at.op == Op::kRemove && IsTemporaryName(at.path)) return true;
    if (at.path.rfind("SPOOL/", 0) == 0) return false;
    if (at.path == kOutboundDir) {
      const bool after_open = n > 0 && ops[n - 1].op == Op::kOpen && ops[n - 1].path == at.path;
      const bool before_sync =
          n + 1 < ops.size() && ops[n + 1].op == Op::kSync && ops[n + 1].path == at.path;
      if (at.op == Op::kOpen && before_sync) return true;
      if (at.op == Op::kSync && after_open) return true;
      if (at.op == Op::kClose) return n == 0 || ops[n - 1].op != Op::kLink;
    }
    if (at.op == Op::kOpen && n + 1 < ops.size()) {
      return ops[n + 1].op == Op::kClose && ops[n + 1].path == at.path;
    }
    if (at.op == Op::kClose && n > 0) {
      return ops[n - 1].op == Op::kOpen && ops[n - 1].path == at.path;
    }
    return false;
  }

  // Runs the site with the fault that `arm` sets and adds what went wrong.
  template <typename Arm>
  void Check(const Fault& fault, Arm arm, std::vector<std::string>* violations) {
    const auto site = NewSite<Config>();
    FaultPlatform faults(*site);
    BuildSite(*site);
    // What the outbound directory held when each spool file was removed.
    std::map<std::string, std::map<std::string, std::string>> at_removal;
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op == Op::kRemove && IsScreenedSpool(path)) at_removal[path] = NewNotices(*site);
    };
    arm(faults);
    const int code = RunMailsift({"/ALL"}, faults);
    const std::string& out = site->standard_output();
    auto fail = [&](const std::string& what) { violations->push_back(fault.where + ": " + what); };

    char message[64];
    std::snprintf(message, sizeof message, "Runtime error %03d at ", fault.number);
    static const std::regex kMessage("Runtime error \\d{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
    const bool stopped =
        code == fault.number && out.rfind(message, 0) == 0 && std::regex_match(out, kMessage);
    if (fault.tolerated) {
      if (!stopped && !(out.empty() && (code == 0 || code == 2))) {
        fail("exit " + std::to_string(code) + ", stdout \"" + out + "\"");
      }
    } else if (!stopped) {
      fail("expected failure " + std::to_string(fault.number) + ", got exit " +
           std::to_string(code) + ", stdout \"" + out + "\"");
    }

    // Files that were there before the run: unchanged, or a screened spool
    // file deleted; the log is looked at below.
    const auto files = site->Files();
    const auto before = SiteFiles();
    for (const auto& [path, bytes] : before) {
      if (path == kLogPath) continue;
      const auto found = files.find(path);
      if (found == files.end()) {
        if (!IsScreenedSpool(path)) fail(path + " is gone");
      } else if (found->second != bytes) {
        fail(path + " was changed");
      }
    }
    // Nothing new but notices, and in the outbound directory nothing that is
    // not one: a temporary name stays only where its removal failed.
    const auto notices = NewNotices(*site);
    for (const auto& [path, bytes] : files) {
      if (before.count(path) > 0 || notices.count(path) > 0) continue;
      if (!fault.tolerated || !IsTemporaryName(path)) fail("unexpected file " + path);
    }

    // Every new notice is whole, and none is there twice.
    std::set<std::string> seen;
    for (const auto& [path, bytes] : notices) {
      if (user_of_.count(bytes) == 0) {
        fail("truncated or foreign notice " + path + " of " + std::to_string(bytes.size()) +
             " bytes");
      } else if (!seen.insert(bytes).second) {
        fail("notice " + path + " written twice");
      }
    }

    // A spool file is gone only when every notice that answers it was in
    // place before it was removed.
    for (const SpoolFile& spool : ScreenedSpoolFiles()) {
      const bool deleted = files.count(spool.path) == 0;
      const std::string line = "SPOOL\\" + spool.path.substr(6) + " deleted\n";
      if (deleted != (site->console().find(line) != std::string::npos)) {
        fail(spool.path +
             (deleted ? " deleted without its console line" : " kept but announced as deleted"));
      }
      if (!deleted) continue;
      const auto removal = at_removal.find(spool.path);
      if (removal == at_removal.end()) {
        fail(spool.path + " vanished without a removal");
        continue;
      }
      if (!AllAnswered(spool.username, removal->second) || !AllAnswered(spool.username, notices)) {
        fail(spool.path + " deleted before all its notices were written");
      }
    }

    // The log: untouched, or the old records followed by one whole record
    // for each new notice, in notice order. Only a failure while a record
    // was written may leave the last notice without one.
    const std::string log = site->FileBytes(kLogPath);
    const std::string old_log = std::string(kOldLogRecord) + "\x1a";
    std::vector<LogRecord> records;
    if (log != old_log) {
      if (log.rfind(kOldLogRecord, 0) != 0) {
        fail("the old log records were lost: \"" + log.substr(0, 60) + "\"");
      } else if (!ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records)) {
        fail("the log holds a torn record: \"" + log.substr(sizeof kOldLogRecord - 1) + "\"");
        return;
      }
    }
    const bool one_short = fault.on_log_write && records.size() + 1 == notices.size();
    if (records.size() != notices.size() && !one_short) {
      fail(std::to_string(records.size()) + " log records for " + std::to_string(notices.size()) +
           " notices");
    }
    std::size_t i = 0;
    for (const auto& [path, bytes] : notices) {
      if (i >= records.size()) break;
      const auto user = user_of_.find(bytes);
      if (user != user_of_.end() &&
          (records[i].username != user->second || records[i].address != ToLine(bytes))) {
        fail("log record " + std::to_string(i) + " does not match " + path);
      }
      ++i;
    }
  }

 private:
  bool AllAnswered(const std::string& user, const std::map<std::string, std::string>& outbound) {
    std::set<std::string> present;
    for (const auto& [path, bytes] : outbound) present.insert(bytes);
    for (const Reference* reference : {&with_, &without_}) {
      bool all = true;
      for (const std::string& notice : reference->notices_by_user.at(user)) {
        all = all && present.count(notice) > 0;
      }
      if (all) return true;
    }
    return false;
  }

  Reference with_;
  Reference without_;
  std::map<std::string, std::string> user_of_;  // notice text -> username
};

// The table runs on each of these platforms.
template <typename Config>
class FaultTableTest : public ::testing::Test {};

struct PlatformName {
  template <typename Config>
  static std::string GetName(int) {
    return Config::kName;
  }
};

using Platforms = ::testing::Types<InMemory, InMemoryTemporaryNames, InMemoryWithoutLinks,
                                   InMemoryOwnNames, InMemoryEachFileSynced, OnDisk>;
TYPED_TEST_SUITE(FaultTableTest, Platforms, PlatformName);

TYPED_TEST(FaultTableTest, NoMailLostAndNoNoticeTornWhereverAnOperationFails) {
  // Operation N is the same one in every run only while every file is read
  // on the run's own thread.
  for (const SpoolFile& spool : ScreenedSpoolFiles()) {
    ASSERT_LT(static_cast<std::int64_t>(spool.bytes.size()), ReadingPlan{}.read_ahead_from)
        << spool.path;
  }
  FaultChecker<TypeParam> checker;
  const std::vector<Operation>& operations = checker.operations();
  ASSERT_GT(operations.size(), 50u);

  struct Error {
    int error;
    int number;
    const char* name;
  };
  const Error errors[] = {{ENOENT, 2, "ENOENT"}, {ENOTDIR, 3, "ENOTDIR"}, {EMFILE, 4, "EMFILE"},
                          {EACCES, 5, "EACCES"}, {ENOSPC, 101, "ENOSPC"}, {EIO, 162, "EIO"}};
  constexpr std::size_t kErrorCount = sizeof errors / sizeof errors[0];
  // In memory every operation fails with every error; on disk, where a run
  // costs several times as much, each operation fails once, the errors
  // taking turns.
  constexpr bool kEveryError = !std::is_same_v<TypeParam, OnDisk>;
  std::vector<std::string> violations;
  int points = 0;
  for (std::size_t n = 0; n < operations.size(); ++n) {
    const Operation& at = operations[n];
    const bool on_log_write = at.op == Op::kWrite && at.path == kLogPath;
    for (std::size_t e = 0; e < kErrorCount; ++e) {
      if (!kEveryError && e != n % kErrorCount) continue;
      const Error& error = errors[e];
      std::ostringstream where;
      where << "operation " << n << " (" << OpName(at.op) << " " << at.path << ") " << error.name;
      // A spool file gone at its opening was taken by the gateway: the scan
      // passes over it.
      const bool gone_spool_file =
          at.op == Op::kOpen && at.path.rfind("SPOOL/", 0) == 0 && error.error == ENOENT;
      const bool tolerated = checker.Tolerated(n) || gone_spool_file;
      checker.Check(
          Fault{where.str(), error.number, tolerated, on_log_write},
          [&](FaultPlatform& faults) { faults.FailOperation(static_cast<int>(n), error.error); },
          &violations);
      ++points;
    }
  }
  int write = 0;
  for (const Operation& at : operations) {
    if (at.op != Op::kWrite) continue;
    std::ostringstream where;
    where << "short write " << write << " (" << at.path << ")";
    checker.Check(
        Fault{where.str(), 101, false, at.path == kLogPath},
        [&](FaultPlatform& faults) { faults.FailAt(Op::kWrite, 0, write); }, &violations);
    ++points;
    ++write;
  }

  std::cout << "[ faults   ] " << points << " fault points injected over " << operations.size()
            << " operations, " << violations.size() << " violations\n";
  this->RecordProperty("fault_points", points);
  std::string shown;
  for (std::size_t i = 0; i < violations.size() && i < 40; ++i) shown += violations[i] + "\n";
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations, the first:\n" << shown;
}

// The points of the table where the program once broke a rule, one case each.

TYPED_TEST(FaultTableTest, FailedProbeOfTheLogKeepsItsRecords) {
  const auto site = NewSite<TypeParam>();
  FaultPlatform faults(*site);
  BuildSite(*site);
  faults.FailAt(Op::kOpen, EACCES, 0, kLogPath);  // the probe only
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 0);
  const std::string log = site->FileBytes(kLogPath);
  ASSERT_EQ(log.rfind(kOldLogRecord, 0), 0u) << log;
  std::vector<LogRecord> records;
  EXPECT_TRUE(ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records));
  EXPECT_EQ(records.size(), NewNotices(*site).size());
}

TYPED_TEST(FaultTableTest, FailedSyncOfTheOutboundDirectoryKeepsTheSpoolFile) {
  const Reference reference = CleanRun<TypeParam>(true);
  // The first flush once a spool file was read: before it is deleted.
  int first_sync = -1;
  bool spool_read = false;
  for (std::size_t n = 0; n < reference.operations.size() && first_sync < 0; ++n) {
    const Operation& at = reference.operations[n];
    spool_read = spool_read || (at.op == Op::kOpen && at.path.rfind(kSpoolDir, 0) == 0);
    if (spool_read && at.op == Op::kSync && at.path == kOutboundDir) {
      first_sync = static_cast<int>(n);
    }
  }
  ASSERT_GE(first_sync, 0);
  const auto site = NewSite<TypeParam>();
  FaultPlatform faults(*site);
  BuildSite(*site);
  faults.FailOperation(first_sync, EIO);
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 162);
  EXPECT_TRUE(std::regex_match(site->standard_output(),
                               std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
  for (const SpoolFile& spool : ScreenedSpoolFiles()) {
    EXPECT_TRUE(site->FileBytes(spool.path) == spool.bytes) << spool.path << " was deleted";
  }
}

TYPED_TEST(FaultTableTest, ShortWriteOfTheLogLeavesNoTornRecord) {
  const auto site = NewSite<TypeParam>();
  FaultPlatform faults(*site);
  BuildSite(*site);
  faults.FailAt(Op::kWrite, 0, 0, kLogPath);
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 101);
  EXPECT_EQ(site->FileBytes(kLogPath), kOldLogRecord);
}

}  // namespace
}  // namespace mailsift::testing
