// Every file operation of a whole run made to fail in turn, with every kind
// of error and as a short write: the run stops with the failure number, and
// each screened spool file is answered whole or not at all: gone, with every
// notice that answers it in place, or there byte for byte with none of its
// notices. No notice is left truncated or written twice, the log holds one
// whole record for each notice and nothing else, and a spool file stays
// claimed (NAME.$MS) only where the fault came before the run renamed it
// back. A run without the fault then finishes the job: every spool file
// gone, every notice there exactly once. The table runs in memory, as each
// file system the notices and the claims may meet would have it, and again
// on the real file system, in a scratch directory.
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
    case Op::kCheckRemovable: return "check removable";
  }
  return "?";
}

// The platforms the table runs on: in memory, as each file system the
// notices may meet would have it, and the real disk in a scratch directory.
// Each gives a fresh site's platform.
struct InMemory {
  static constexpr char kName[] = "InMemory";
  static constexpr bool kClaims = true;  // spool files are claimed before their removal
  static std::unique_ptr<FakePlatform> NewSite() { return std::make_unique<FakePlatform>(); }
};

// Without anonymous files: each notice under a temporary name, linked.
struct InMemoryTemporaryNames {
  static constexpr char kName[] = "InMemoryTemporaryNames";
  static constexpr bool kClaims = true;
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = std::make_unique<FakePlatform>();
    site->set_anonymous_files_supported(false);
    return site;
  }
};

// Without links either: the temporary name renamed.
struct InMemoryWithoutLinks {
  static constexpr char kName[] = "InMemoryWithoutLinks";
  static constexpr bool kClaims = true;
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = InMemoryTemporaryNames::NewSite();
    site->set_links_supported(false);
    return site;
  }
};

// Without a no-replace rename either: each notice under its own name, and
// each spool file compared and removed under its own name.
struct InMemoryOwnNames {
  static constexpr char kName[] = "InMemoryOwnNames";
  static constexpr bool kClaims = false;
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = InMemoryWithoutLinks::NewSite();
    site->set_rename_supported(false);
    return site;
  }
};

// Links without a no-replace rename: a spool file is claimed by a link to
// its claim name and the removal of its own.
struct InMemoryLinksWithoutRename {
  static constexpr char kName[] = "InMemoryLinksWithoutRename";
  static constexpr bool kClaims = true;
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = std::make_unique<FakePlatform>();
    site->set_rename_supported(false);
    return site;
  }
};

// Without a flush of the whole file system: each notice synced.
struct InMemoryEachFileSynced {
  static constexpr char kName[] = "InMemoryEachFileSynced";
  static constexpr bool kClaims = true;
  static std::unique_ptr<FakePlatform> NewSite() {
    auto site = std::make_unique<FakePlatform>();
    site->set_file_system_sync_supported(false);
    return site;
  }
};

struct OnDisk {
  static constexpr char kName[] = "OnDisk";
  static constexpr bool kClaims = true;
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

// The name a spool file is claimed under before it is removed.
std::string ClaimOf(const std::string& path) { return path + ".$MS"; }

// A spool file that a killed run left claimed, whose name is free: the run
// renames it back before its scan and answers it.
SpoolFile LeftClaimed() {
  return {"SPOOL/LATE", "LATE",
          Message("night@owl.example Sat Dec 26 23:59:00 2026",
                  {"From: Night Owl <night@owl.example>", "Subject: Late"}, {"Still up?"})};
}

// The screened spool files of the table's site: those of the fault site and,
// where the platform renames without replacing or links (where it can do
// neither, no run makes a claim), the one left claimed.
template <typename Config>
std::vector<SpoolFile> TableSpoolFiles() {
  std::vector<SpoolFile> files = ScreenedSpoolFiles();
  if (Config::kClaims) files.push_back(LeftClaimed());
  return files;
}

// Where a screened spool file is before the run.
template <typename Config>
std::string PathBefore(const SpoolFile& spool) {
  return Config::kClaims && spool.path == LeftClaimed().path ? ClaimOf(spool.path) : spool.path;
}

template <typename Config, typename Site>
void BuildTableSite(Site& site, bool with_template = true) {
  Build(FaultSite(with_template), site);
  if (Config::kClaims) site.AddFile(ClaimOf(LeftClaimed().path), LeftClaimed().bytes);
}

// Every file of the table's site before the run.
template <typename Config>
std::map<std::string, std::string> TableSiteFiles() {
  std::map<std::string, std::string> files = FaultSite().AllFiles();
  if (Config::kClaims) files[ClaimOf(LeftClaimed().path)] = LeftClaimed().bytes;
  return files;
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
  BuildTableSite<Config>(*site, with_template);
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
  for (const SpoolFile& spool : TableSpoolFiles<Config>()) {
    EXPECT_EQ(reference.notices_by_user.count(spool.username), 1u) << spool.path;
  }
  return reference;
}

struct Fault {
  std::string where;  // for the messages
  int number;         // the failure number the run must stop with
  bool tolerated;     // the program may go on, or take another path
  // A spool file left claimed may stay so: the fault comes before the run
  // renames it back.
  bool claim_may_stay;
};

// The lines of the console from the "Processing" line of `username`'s file
// to the next file's progress row, or to the end.
std::string ConsoleOf(const std::string& console, const std::string& username) {
  const std::size_t start = console.find(" user " + username + "@");
  if (start == std::string::npos) return {};
  const std::size_t end = console.find("\nscanning ", start);
  return console.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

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
  // notice synced on its own, and the closing of that handle). The check
  // that the outbound directory opens for its flush before a file's first
  // notice is no probe: it stops the run.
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
      if (at.op == Op::kOpen) return before_sync;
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

  // Whether a failure of operation `n` comes before the run has renamed the
  // spool file left claimed back to its name: by a rename, or by a link and
  // the removal of the claim name.
  bool BeforeTheClaimIsRecovered(std::size_t n) const {
    if (!Config::kClaims) return false;
    const auto& ops = with_.operations;
    const std::string& name = LeftClaimed().path;
    auto renaming = [&](const Operation& at) {
      return ((at.op == Op::kRename || at.op == Op::kLink) && at.path == name) ||
             (at.op == Op::kRemove && at.path == ClaimOf(name));
    };
    std::size_t i = 0;
    while (i < ops.size() && !renaming(ops[i])) ++i;
    if (i == ops.size()) {
      ADD_FAILURE() << "the clean run never renamed " << ClaimOf(name) << " back";
      return false;
    }
    while (i + 1 < ops.size() && renaming(ops[i + 1])) ++i;
    return n <= i;
  }

  // Runs the site with the fault that `arm` sets and adds what went wrong;
  // then runs it again without the fault, which must finish the job with
  // every notice sent once.
  template <typename Arm>
  void Check(const Fault& fault, Arm arm, std::vector<std::string>* violations) {
    const auto site = NewSite<Config>();
    FaultPlatform faults(*site);
    BuildTableSite<Config>(*site);
    // What the outbound directory held when each spool file was removed,
    // under its claim name (or its own, where it cannot be claimed).
    std::map<std::string, std::map<std::string, std::string>> at_removal;
    faults.before_operation = [&](Op op, const std::string& path) {
      if (op != Op::kRemove) return;
      for (const SpoolFile& spool : spools_) {
        if (path == spool.path || path == ClaimOf(spool.path)) {
          at_removal[spool.path] = NewNotices(*site);
        }
      }
    };
    arm(faults);
    const int code = RunMailsift({"/ALL"}, faults);
    auto fail = [&](const std::string& what) { violations->push_back(fault.where + ": " + what); };
    CheckStop(fault, code, site->standard_output(), fail);
    CheckFiles(fault, site->Files(), fail);
    const auto notices = NewNotices(*site);
    CheckNotices(notices, fail);
    for (const SpoolFile& spool : spools_) {
      CheckAnswered(spool, *site, at_removal, notices, fail);
    }
    const std::string log = site->FileBytes(kLogPath);
    if (!CheckLog(log, notices, fail)) return;

    // The next run, without the fault, answers what was kept.
    auto again = [&](const std::string& what) { fail("after the rerun: " + what); };
    const std::size_t console_before = site->console().size();
    const int rerun = RunMailsift({"/ALL"}, *site);
    if (rerun != 0) {
      again("exit " + std::to_string(rerun) + ": " + site->console().substr(console_before));
    }
    for (const SpoolFile& spool : spools_) {
      if (site->Exists(spool.path) || site->Exists(ClaimOf(spool.path)))
        again(spool.path + " left");
    }
    const auto answered = NewNotices(*site);
    CheckNotices(answered, again);
    CheckEveryUserAnsweredOnce(answered, again);
    CheckLog(site->FileBytes(kLogPath), answered, again);
  }

 private:
  template <typename Fail>
  void CheckStop(const Fault& fault, int code, const std::string& out, Fail fail) const {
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
  }

  // Files that were there before the run: unchanged, or a screened spool
  // file gone; nothing new but notices, and a temporary name only where its
  // removal failed. A spool file is under its own name or gone; only the one
  // left claimed may still be so, when the fault came first.
  template <typename Fail>
  void CheckFiles(const Fault& fault, const std::map<std::string, std::string>& files,
                  Fail fail) const {
    std::map<std::string, std::string> before = TableSiteFiles<Config>();
    before.erase(kLogPath);
    std::map<std::string, std::string> may_appear;
    for (const SpoolFile& spool : spools_) {
      before.erase(PathBefore<Config>(spool));
      may_appear[spool.path] = spool.bytes;
      if (fault.claim_may_stay && spool.path == LeftClaimed().path) {
        may_appear[ClaimOf(spool.path)] = spool.bytes;
      }
    }
    for (const auto& [path, bytes] : before) {
      const auto found = files.find(path);
      if (found == files.end()) {
        fail(path + " is gone");
      } else if (found->second != bytes) {
        fail(path + " was changed");
      }
    }
    for (const auto& [path, bytes] : files) {
      if (before.count(path) > 0 || path == kLogPath || IsNewNotice(path)) continue;
      const auto spool = may_appear.find(path);
      if (spool != may_appear.end()) {
        if (bytes != spool->second) fail(path + " was changed");
      } else if (!fault.tolerated || !IsTemporaryName(path)) {
        fail("unexpected file " + path);
      }
    }
  }

  static bool IsNewNotice(const std::string& path) {
    const std::string prefix = std::string(kOutboundDir) + "$NDN";
    const std::string rest = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "";
    return rest.size() == 4 && rest.find_first_not_of("0123456789") == std::string::npos &&
           path != kOldNotice;
  }

  // Every new notice is whole, and none is there twice.
  template <typename Fail>
  void CheckNotices(const std::map<std::string, std::string>& notices, Fail fail) const {
    std::set<std::string> seen;
    for (const auto& [path, bytes] : notices) {
      if (user_of_.count(bytes) == 0) {
        fail("truncated or foreign notice " + path + " of " + std::to_string(bytes.size()) +
             " bytes");
      } else if (!seen.insert(bytes).second) {
        fail("notice " + path + " written twice");
      }
    }
  }

  // A spool file is gone, removed once every notice that answers it was in
  // place, and announced so; or it is there with none of its notices, and a
  // stop after its first notice said that it is kept.
  template <typename Site, typename Fail>
  void CheckAnswered(const SpoolFile& spool, const Site& site,
                     const std::map<std::string, std::map<std::string, std::string>>& at_removal,
                     const std::map<std::string, std::string>& notices, Fail fail) const {
    const bool kept = site.Exists(spool.path) || site.Exists(ClaimOf(spool.path));
    const std::string name = "SPOOL\\" + spool.path.substr(6);
    const std::string deleted_line = name + " deleted\n";
    if (kept == (site.console().find(deleted_line) != std::string::npos)) {
      fail(spool.path + (kept ? " kept but announced as deleted" : " deleted without its line"));
    }
    if (kept) {
      if (AnyAnswered(spool.username, notices)) fail(spool.path + " kept with notices");
      const std::string answer = ConsoleOf(site.console(), spool.username);
      if (answer.find(" Creating NDN to: ") != std::string::npos &&
          answer.find(name + " not answered; kept for the next run\n") == std::string::npos &&
          answer.find(name + " changed while it was read; kept for the next run\n") ==
              std::string::npos) {
        fail(spool.path + " kept without the line that says so");
      }
      return;
    }
    const auto removal = at_removal.find(spool.path);
    if (removal == at_removal.end()) {
      fail(spool.path + " vanished without a removal");
    } else if (!AllAnswered(spool.username, removal->second) ||
               !AllAnswered(spool.username, notices)) {
      fail(spool.path + " deleted before all its notices were written");
    }
  }

  // The log: untouched, or the old records followed by exactly one whole
  // record for each new notice, in notice order. False when it is torn.
  template <typename Fail>
  bool CheckLog(const std::string& log, const std::map<std::string, std::string>& notices,
                Fail fail) const {
    const std::string old_log = std::string(kOldLogRecord) + "\x1a";
    std::vector<LogRecord> records;
    if (log != old_log) {
      if (log.rfind(kOldLogRecord, 0) != 0) {
        fail("the old log records were lost: \"" + log.substr(0, 60) + "\"");
        return false;
      }
      if (!ParseRecords(log.substr(sizeof kOldLogRecord - 1), &records)) {
        fail("the log holds a torn record: \"" + log.substr(sizeof kOldLogRecord - 1) + "\"");
        return false;
      }
    }
    if (records.size() != notices.size()) {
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
    return true;
  }

  // Each user's notices are those one whole run writes, each once.
  template <typename Fail>
  void CheckEveryUserAnsweredOnce(const std::map<std::string, std::string>& notices,
                                  Fail fail) const {
    std::map<std::string, std::multiset<std::string>> by_user;
    for (const auto& [path, bytes] : notices) {
      const auto user = user_of_.find(bytes);
      if (user != user_of_.end()) by_user[user->second].insert(bytes);
    }
    for (const SpoolFile& spool : spools_) {
      const std::multiset<std::string>& sent = by_user[spool.username];
      bool once = false;
      for (const Reference* reference : {&with_, &without_}) {
        const auto& wanted = reference->notices_by_user.at(spool.username);
        once = once || sent == std::multiset<std::string>(wanted.begin(), wanted.end());
      }
      if (!once) {
        fail(spool.path + " answered by " + std::to_string(sent.size()) +
             " notices, not once each");
      }
    }
  }

  bool AnyAnswered(const std::string& user,
                   const std::map<std::string, std::string>& outbound) const {
    for (const auto& [path, bytes] : outbound) {
      const auto found = user_of_.find(bytes);
      if (found != user_of_.end() && found->second == user) return true;
    }
    return false;
  }

  bool AllAnswered(const std::string& user,
                   const std::map<std::string, std::string>& outbound) const {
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

  const std::vector<SpoolFile> spools_ = TableSpoolFiles<Config>();
  Reference with_;
  Reference without_;
  std::map<std::string, std::string> user_of_;  // notice text -> username
};

// The errors each operation fails with, and the failure numbers they give.
struct Error {
  int error;
  int number;
  const char* name;
};
constexpr Error kErrors[] = {{ENOENT, 2, "ENOENT"}, {ENOTDIR, 3, "ENOTDIR"}, {EMFILE, 4, "EMFILE"},
                             {EACCES, 5, "EACCES"}, {ENOSPC, 101, "ENOSPC"}, {EIO, 162, "EIO"}};

// The table runs on each of these platforms.
template <typename Config>
class FaultTableTest : public ::testing::Test {};

struct PlatformName {
  template <typename Config>
  static std::string GetName(int) {
    return Config::kName;
  }
};

using Platforms =
    ::testing::Types<InMemory, InMemoryTemporaryNames, InMemoryWithoutLinks, InMemoryOwnNames,
                     InMemoryLinksWithoutRename, InMemoryEachFileSynced, OnDisk>;
TYPED_TEST_SUITE(FaultTableTest, Platforms, PlatformName);

TYPED_TEST(FaultTableTest, NoMailLostAndNoNoticeTornWhereverAnOperationFails) {
  // Operation N is the same one in every run only while every file is read
  // on the run's own thread.
  for (const SpoolFile& spool : TableSpoolFiles<TypeParam>()) {
    ASSERT_LT(static_cast<std::int64_t>(spool.bytes.size()), ReadingPlan{}.read_ahead_from)
        << spool.path;
  }
  FaultChecker<TypeParam> checker;
  const std::vector<Operation>& operations = checker.operations();
  ASSERT_GT(operations.size(), 50u);

  constexpr std::size_t kErrorCount = sizeof kErrors / sizeof kErrors[0];
  // In memory every operation fails with every error; on disk, where a run
  // costs several times as much, each operation fails once, the errors
  // taking turns.
  constexpr bool kEveryError = !std::is_same_v<TypeParam, OnDisk>;
  std::vector<std::string> violations;
  int points = 0;
  for (std::size_t n = 0; n < operations.size(); ++n) {
    const Operation& at = operations[n];
    for (std::size_t e = 0; e < kErrorCount; ++e) {
      if (!kEveryError && e != n % kErrorCount) continue;
      const Error& error = kErrors[e];
      std::ostringstream where;
      where << "operation " << n << " (" << OpName(at.op) << " " << at.path << ") " << error.name;
      // A spool file gone at its opening, at its claim or as it is renamed
      // back was taken by the gateway: the scan passes over it, or keeps it
      // as changed.
      const bool in_spool = at.path.rfind("SPOOL/", 0) == 0;
      const bool gone_spool_file =
          in_spool && error.error == ENOENT &&
          (at.op == Op::kOpen || at.op == Op::kRename || at.op == Op::kLink);
      const bool tolerated = checker.Tolerated(n) || gone_spool_file;
      checker.Check(
          Fault{where.str(), error.number, tolerated, checker.BeforeTheClaimIsRecovered(n)},
          [&](FaultPlatform& faults) { faults.FailOperation(static_cast<int>(n), error.error); },
          &violations);
      ++points;
    }
  }
  int write = 0;
  for (std::size_t n = 0; n < operations.size(); ++n) {
    const Operation& at = operations[n];
    if (at.op != Op::kWrite) continue;
    std::ostringstream where;
    where << "short write " << write << " (" << at.path << ")";
    checker.Check(
        Fault{where.str(), 101, false, checker.BeforeTheClaimIsRecovered(n)},
        [&](FaultPlatform& faults) { faults.FailAt(Op::kWrite, 0, write); }, &violations);
    ++points;
    ++write;
  }

  std::cout << "[ faults   ] " << points << " fault points injected over " << operations.size()
            << " operations, each followed by a run without it, " << violations.size()
            << " violations\n";
  this->RecordProperty("fault_points", points);
  std::string shown;
  for (std::size_t i = 0; i < violations.size() && i < 40; ++i) shown += violations[i] + "\n";
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations, the first:\n" << shown;
}

// The points of the table where the program once broke a rule, one case each.

TYPED_TEST(FaultTableTest, FailedProbeOfTheLogKeepsItsRecords) {
  const auto site = NewSite<TypeParam>();
  FaultPlatform faults(*site);
  Build(FaultSite(), *site);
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
  Build(FaultSite(), *site);
  faults.FailOperation(first_sync, EIO);
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 162);
  EXPECT_TRUE(std::regex_match(site->standard_output(),
                               std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
  for (const SpoolFile& spool : ScreenedSpoolFiles()) {
    EXPECT_TRUE(site->FileBytes(spool.path) == spool.bytes) << spool.path << " was deleted";
  }
  // The first file's answer was taken back.
  EXPECT_TRUE(NewNotices(*site).empty());
  EXPECT_EQ(site->FileBytes(kLogPath), kOldLogRecord);
}

TYPED_TEST(FaultTableTest, ShortWriteOfTheLogLeavesNoTornRecord) {
  const auto site = NewSite<TypeParam>();
  FaultPlatform faults(*site);
  Build(FaultSite(), *site);
  faults.FailAt(Op::kWrite, 0, 0, kLogPath);
  EXPECT_EQ(RunMailsift({"/ALL"}, faults), 101);
  EXPECT_EQ(site->FileBytes(kLogPath), kOldLogRecord);
}

}  // namespace
}  // namespace mailsift::testing
