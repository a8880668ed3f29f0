// End-to-end tests: a temporary site directory built from a few lines of
// test code, the real mailsift binary run in it, and everything it left.
#ifndef MAILSIFT_TESTS_E2E_SUPPORT_SITE_H_
#define MAILSIFT_TESTS_E2E_SUPPORT_SITE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

#include "support/testing/test_toolkit.h"

namespace mailsift::testing {

// What one run of the binary gave back.
struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string standard_output;
  std::string console;  // standard error
  std::string screen;   // on a terminal (Stream::kTerminal): every byte it received
};

// The locale of a run unless a test names another: its console shows the
// bytes of code page 437 beyond ASCII as "-" (0xC4), "*" (0xFE) and "?".
inline constexpr char kSiteLocale[] = "C";

// What a standard stream of a run is.
enum class Stream {
  kCaptured,    // input: the null device; output: a file read into the RunResult
  kClosed,      // not open (on Windows: no handle)
  kFull,        // POSIX systems: /dev/full, where every write fails with ENOSPC
  kBrokenPipe,  // a pipe whose other end is closed
  kTerminal,    // POSIX systems: a pseudo-terminal, one for every stream on it
};

// A run while it runs, as a test sees it.
struct Running {
#ifdef _WIN32
  void* process = nullptr;  // its process handle
#else
  pid_t pid = -1;
  int terminal = -1;  // the test's side of the terminal, when a stream is on one
#endif
  // Ends it at once, as a crash would.
  void Kill() const;
};

// How the binary is started, beyond its arguments.
struct Launch {
  std::string locale = kSiteLocale;  // LANG and LC_ALL, on POSIX systems
  Stream input = Stream::kCaptured;
  Stream output = Stream::kCaptured;
  Stream error = Stream::kCaptured;
  int terminal_columns = 80;  // the width of the terminal's window
  // On POSIX systems: called in the new process right before the binary
  // starts, once its standard streams are in place, to set its limits or
  // the terminal's modes, or leave it descriptors.
  std::function<void()> before_start;
  // Called in the test's process once the binary has been started, to act
  // while it runs; the run is waited for once this returns (and a terminal
  // read only then).
  std::function<void(const Running&)> while_running;
};

// A launch with the three standard streams on one pseudo-terminal, whose
// driver turns each line end into CR LF (POSIX systems).
Launch OnTerminal(const std::string& locale = "C.UTF-8");

// Runs the binary in `directory` with `arguments` as `launch` says, with
// LANG and LC_ALL set to its locale (on POSIX systems), so that the
// console's rendering does not hang on the environment the tests are run
// from. A run that does not end within a minute is killed and fails the
// test. Site::Run runs in the site; this, where no Site can stand.
RunResult RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                const Launch& launch = {});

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

  // Puts `layout` (support/testing/test_toolkit.h) in the site. A Site
  // holds no alias file: it lies outside the site, at the root.
  Site& Build(const SiteLayout& layout);
  // The standard layout with these name lists and log.
  Site& Standard(const std::string& except = SiteLayout{}.except,
                 const std::string& password = SiteLayout{}.password,
                 const std::string& log_name = SiteLayout{}.log_name);

  // Runs the binary in the site (RunIn), by default with standard input
  // from the null device and standard output and error into files.
  RunResult Run(const std::vector<std::string>& arguments = {},
                const std::string& locale = kSiteLocale) const;
  RunResult Run(const std::vector<std::string>& arguments, const Launch& launch) const;

#ifndef _WIN32
  // The runs that follow are made as this user and group, with no other
  // groups; the test must run as root. A run that cannot switch ends with
  // exit code 126.
  void RunAsUser(uid_t user, gid_t group) { run_as_ = std::make_pair(user, group); }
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
  std::optional<std::pair<uid_t, gid_t>> run_as_;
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
