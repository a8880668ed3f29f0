// End-to-end tests: a temporary site directory built from a few lines of
// test code, the real mailsift binary run in it, and everything it left.
#ifndef MAILSIFT_TESTS_E2E_SUPPORT_SITE_H_
#define MAILSIFT_TESTS_E2E_SUPPORT_SITE_H_

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace mailsift::testing {

// What one run of the binary gave back.
struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string standard_output;
  std::string console;  // standard error
};

// The locale of a run unless a test names another: its console shows the
// bytes of code page 437 beyond ASCII as "-" (0xC4), "*" (0xFE) and "?".
inline constexpr char kSiteLocale[] = "C";

// How the binary is started, beyond its arguments.
struct Launch {
  std::string locale = kSiteLocale;
  // On POSIX systems: called in the new process right before the binary
  // starts, once its standard streams are in place, to set its limits or
  // leave it descriptors.
  std::function<void()> before_start;
#ifndef _WIN32
  // On POSIX systems: called in the test's process once the binary has been
  // started, with its process identifier, to act while it runs; the run is
  // waited for once this returns.
  std::function<void(pid_t)> while_running;
#endif
};

// A site directory under the system's temporary directory, removed when the
// Site goes (unless MAILSIFT_KEEP_SITES is set, for looking at a failure).
class Site {
 public:
  Site();
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Writes `bytes` exactly to `path` (relative to the site), making the
  // directories on the way.
  Site& File(const std::string& path, const std::string& bytes);
  Site& Dir(const std::string& path);
  // Takes every write bit off (the read-only attribute).
  Site& ReadOnly(const std::string& path);

  // A ready site: the files of StandardSite (support/testing/test_toolkit.h).
  Site& Standard(const std::string& except = "BOB\r\n",
                 const std::string& password = "alice:x:Sysop:\r\nbob:x:Bob:\r\n",
                 const std::string& log_name = "*");

  // Runs the binary in the site with `arguments`, standard input from
  // /dev/null, standard output and error not terminals, and LANG and LC_ALL
  // set to `locale` (on POSIX systems), so that the console's rendering does
  // not hang on the environment the tests are run from.
  RunResult Run(const std::vector<std::string>& arguments = {},
                const std::string& locale = kSiteLocale) const;
  RunResult Run(const std::vector<std::string>& arguments, const Launch& launch) const;

#ifndef _WIN32
  // The runs that follow are made as this user and group, with no other
  // groups; the test must run as root. A run that cannot switch ends with
  // exit code 126.
  void RunAsUser(uid_t user, gid_t group) {
    run_as_ = true;
    user_ = user;
    group_ = group;
  }
#endif

  // Every file left in the site, by relative path, with its bytes;
  // directories appear as "path/" with empty bytes, symbolic links as
  // "path@" with their target, and FIFOs, sockets and devices as "path|"
  // with empty bytes. Only regular files are read.
  std::map<std::string, std::string> Tree() const;
  // The part of the tree under `directory` ("SPOOL/", "OUT/"), by path.
  std::map<std::string, std::string> FilesIn(const std::string& directory) const;

  // The bytes of one file; fails the test when it is missing.
  std::string Read(const std::string& path) const;
  bool Exists(const std::string& path) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
#ifndef _WIN32
  bool run_as_ = false;
  uid_t user_ = 0;
  gid_t group_ = 0;
#endif
};

#ifndef _WIN32
// The user nobody and its group, when this process may make a child run as
// them (it runs as root, and nothing forbids the switch).
std::optional<std::pair<uid_t, gid_t>> SwitchableToNobody();
#endif

// A regular expression for the first line of a log record: the local time
// as "Sat, 1 Jan 00 0:05:09".
inline constexpr char kLogTimestampPattern[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat), ([1-9]|[12][0-9]|3[01]) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
    "([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]";

// The console text the run writes before the setup lines: the two banner
// lines.
std::string Banner();

// Where the built binary is.
std::string BinaryPath();

}  // namespace mailsift::testing

#endif  // MAILSIFT_TESTS_E2E_SUPPORT_SITE_H_
