// The real binary under the limits a host may set: few file handles (most
// of them taken by descriptors the run was started with) and a low
// address-space limit. Spool files large enough to be read ahead, and one
// read in parts, are answered as a run without limits answers them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {

// A spool file of at least `bytes` whose messages come from three senders of
// `user`'s own.
std::string SpoolFile(const std::string& user, std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string sender = user + std::to_string(i % 3) + "@mail.example";
    text += "From " + sender + " Mon Jan  2 10:00:00 1995\r\nFrom: " + sender + "\r\nDate: day " +
            std::to_string(i) + "\r\n\r\n" + std::string(4000, 'x') + "\r\n";
  }
  return text;
}

// Twelve screened files of 300 KB, read ahead of their turn where the
// system lets a held file leave its name, and with `with_large` one of
// 33 MiB, read in parts.
SiteLayout LimitsSite(bool with_large) {
  SiteLayout site{.except = "", .password = "sysop:x:Sysop:\r\n", .log_name = "MAILSIFT.LOG"};
  for (int i = 0; i < 12; ++i) {
    const std::string user = "U" + std::to_string(i);
    site.except += user + "\r\n";
    site.files["SPOOL/" + user] = SpoolFile(user, 300 * 1024);
  }
  if (with_large) {
    site.except += "BIG\r\n";
    site.files["SPOOL/BIG"] = SpoolFile("big", std::size_t{33} << 20);
  }
  return site;
}

struct Outcome {
  RunResult result;
  std::map<std::string, std::string> tree;
};

Outcome RunLimited(bool with_large, const std::vector<std::string>& arguments,
                   const Launch& launch) {
  Site site;
  site.Build(LimitsSite(with_large));
  Outcome outcome;
  outcome.result = site.Run(arguments, launch);
  outcome.tree = site.Tree();
  return outcome;
}

void ExpectSame(const Outcome& limited, const Outcome& free, const std::string& what) {
  EXPECT_EQ(limited.result.exit_code, free.result.exit_code) << what << limited.result.console;
  EXPECT_EQ(limited.result.console, free.result.console) << what;
  EXPECT_EQ(limited.result.standard_output, free.result.standard_output) << what;
  // The log's timestamps are the clock's; the rest of the tree is compared whole.
  std::map<std::string, std::string> left = limited.tree;
  std::map<std::string, std::string> right = free.tree;
  left.erase("MAILSIFT.LOG");
  right.erase("MAILSIFT.LOG");
  EXPECT_TRUE(left == right) << what;
}

// Descriptors the run was started with count against its limit: with only
// a few left, nothing it reads ahead takes the one a notice needs.
TEST(LimitsTest, FewFileHandlesWithMostTakenAtStart) {
  const Outcome free = RunLimited(false, {}, Launch{});
  ASSERT_EQ(free.result.exit_code, 0) << free.result.console;
  for (const int limit : {16, 24, 32, 64}) {
    Launch launch;
    launch.before_start = [limit] {
      const rlimit handles{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      setrlimit(RLIMIT_NOFILE, &handles);
      // Eight descriptors are left free.
      for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < limit - 8;
           fd = open("/dev/null", O_RDONLY)) {
      }
    };
    ExpectSame(RunLimited(false, {}, launch), free, "ulimit -n " + std::to_string(limit));
  }
}

// The threads are started only while the run keeps room beside them, and
// share its heap: a limit that a run without threads fits in holds the
// threaded run too.
TEST(LimitsTest, LowAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer maps far more address space than any such limit";
#endif
  const Outcome free = RunLimited(true, {"/KEEP"}, Launch{});
  ASSERT_EQ(free.result.exit_code, 0) << free.result.console;
  for (const int megabytes : {16, 24, 64, 512}) {
    Launch launch;
    launch.before_start = [megabytes] {
      const auto bytes = static_cast<rlim_t>(megabytes) << 20;
      const rlimit space{bytes, bytes};
      setrlimit(RLIMIT_AS, &space);
    };
    ExpectSame(RunLimited(true, {"/KEEP"}, launch), free,
               "ulimit -v of " + std::to_string(megabytes) + " MB");
  }
}

}  // namespace
}  // namespace mailsift::testing
