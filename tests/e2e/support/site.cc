#include "e2e/support/site.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>

#include "e2e/support/win32_process.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A new directory under the temporary directory, named from `stem`.
fs::path MakeUniqueDirectory(const std::string& stem) {
  std::random_device random;
  for (;;) {
    const fs::path candidate = fs::temp_directory_path() / (stem + std::to_string(random()));
    if (fs::create_directory(candidate)) return candidate;
  }
}

// The handle standard stream `stream` is given, or null for none: `captured`
// for a captured one. A pipe's other end is closed at once; what must be
// closed after the run is added to `made`.
HANDLE StreamHandle(Stream stream, bool input, HANDLE captured, std::vector<HANDLE>* made) {
  switch (stream) {
    case Stream::kCaptured: return captured;
    case Stream::kClosed: return nullptr;
    case Stream::kBrokenPipe: {
      SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0) break;
      CloseHandle(input ? write_end : read_end);
      made->push_back(input ? read_end : write_end);
      return made->back();
    }
    case Stream::kFull:
    case Stream::kTerminal: ADD_FAILURE() << "no such standard stream on Windows"; break;
  }
  return nullptr;
}
#else
using User = std::optional<std::pair<uid_t, gid_t>>;

// The descriptors a new process's standard streams are made from, beside
// those it opens itself; -1 where there is none.
struct StreamFiles {
  int output;    // the file of a captured standard output
  int error;     // the file of a captured standard error
  int terminal;  // the terminal's side for the run
  int master;    // the test's side of the terminal
};

// In the new process: the descriptor standard stream `fd` is made from as
// `stream` says, or -1 for none.
int SourceOf(Stream stream, int fd, const StreamFiles& files) {
  switch (stream) {
    case Stream::kCaptured:
      if (fd == STDIN_FILENO) return open("/dev/null", O_RDONLY);
      return fd == STDOUT_FILENO ? files.output : files.error;
    case Stream::kClosed: return -1;
    case Stream::kFull: return open("/dev/full", O_WRONLY);
    case Stream::kBrokenPipe: {
      int ends[2];
      if (pipe(ends) != 0) return -1;
      const bool input = fd == STDIN_FILENO;
      close(ends[input ? 1 : 0]);
      return ends[input ? 0 : 1];
    }
    case Stream::kTerminal: return files.terminal;
  }
  return -1;
}

// In the new process: the standard streams as `launch` says, the terminal
// (when a stream is on it) its controlling terminal, and no other
// descriptor made for them left open. Each source is first moved above the
// standard descriptors, so that putting one stream in place never closes
// another's source.
void PutStreams(const Launch& launch, const StreamFiles& files) {
  if (files.terminal >= 0) {
    setsid();
    ioctl(files.terminal, TIOCSCTTY, 0);
  }
  const Stream streams[] = {launch.input, launch.output, launch.error};
  int sources[3];
  for (int fd = 0; fd < 3; ++fd) {
    const int source = SourceOf(streams[fd], fd, files);
    sources[fd] = source < 0 ? -1 : fcntl(source, F_DUPFD, 10);
    if (source >= 0 && source != files.output && source != files.error &&
        source != files.terminal) {
      close(source);
    }
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] < 0) {
      close(fd);
    } else {
      dup2(sources[fd], fd);
      close(sources[fd]);
    }
  }
  for (const int made : {files.output, files.error, files.terminal, files.master}) {
    if (made > STDERR_FILENO) close(made);
  }
}

// In the new process: everything the binary is started with, then the
// binary.
[[noreturn]] void StartBinary(const std::string& directory, const std::vector<char*>& argv,
                              const Launch& launch, const User& user, const StreamFiles& files) {
  PutStreams(launch, files);
  setenv("LANG", launch.locale.c_str(), 1);
  setenv("LC_ALL", launch.locale.c_str(), 1);
  if (user &&
      (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0)) {
    _exit(126);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (launch.before_start) launch.before_start();
  execv(argv[0], argv.data());
  _exit(127);
}

// Appends what the terminal `master` gives to `screen`, waiting up to
// `wait_ms` for more each time, until it gives nothing more in that time or
// its other side is closed.
void ReadTerminal(int master, int wait_ms, std::string* screen) {
  pollfd ready{master, POLLIN, 0};
  char buffer[4096];
  while (poll(&ready, 1, wait_ms) > 0) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EIO once the run's side is closed
    screen->append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits for `child`, reading the terminal `master` (when there is one) as
// it goes. A run that does not end (a spool entry read for ever, a blocked
// open) is killed after a generous bound, so that it fails its test instead
// of hanging the suite. The exit code, or 128 + the signal that ended it.
int WaitForRun(pid_t child, int master, std::string* screen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (master >= 0) ReadTerminal(master, 0, screen);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (master >= 0) ReadTerminal(master, 100, screen);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// RunIn, made as `user` when there is one. Every descriptor is made close
// on exec, so that no run started meanwhile on another thread inherits it.
RunResult RunAs(const std::string& directory, const std::vector<std::string>& arguments,
                const Launch& launch, const User& user) {
  char out_name[] = "/tmp/mailsift-out-XXXXXX";
  char err_name[] = "/tmp/mailsift-err-XXXXXX";
  StreamFiles files{mkostemp(out_name, O_CLOEXEC), mkostemp(err_name, O_CLOEXEC), -1, -1};
  const Stream streams[] = {launch.input, launch.output, launch.error};
  if (std::find(std::begin(streams), std::end(streams), Stream::kTerminal) != std::end(streams)) {
    winsize window{};
    window.ws_row = 24;
    window.ws_col = static_cast<unsigned short>(launch.terminal_columns);
    if (openpty(&files.master, &files.terminal, nullptr, nullptr, &window) != 0) {
      ADD_FAILURE() << "openpty failed: " << errno;
    }
    fcntl(files.master, F_SETFD, FD_CLOEXEC);
    fcntl(files.terminal, F_SETFD, FD_CLOEXEC);
  }
  // The argument vector is made before the fork.
  const std::string binary = BinaryPath();
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) StartBinary(directory, argv, launch, user, files);
  if (files.terminal >= 0) close(files.terminal);
  RunResult result;
  if (child < 0) {
    ADD_FAILURE() << "fork failed: " << errno;
  } else {
    if (launch.while_running) launch.while_running(Running{child, files.master});
    result.exit_code = WaitForRun(child, files.master, &result.screen);
  }
  for (const int made : {files.master, files.output, files.error}) {
    if (made >= 0) close(made);
  }
  result.standard_output = ReadWholeFile(out_name);
  result.console = ReadWholeFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}
#endif

}  // namespace

std::string BinaryPath() { return MAILSIFT_BINARY; }

std::string Banner() {
  return "MAILSIFT V" MAILSIFT_VERSION
         " - returns incoming MG/I mail for excluded Internet usernames\n"
         "Written for UUPLUS spool screening; free to use and to pass on.\n";
}

Site::Site() {
#ifdef _WIN32
  root_ = MakeUniqueDirectory("mailsift-site-").string();
#else
  std::string pattern = (fs::temp_directory_path() / "mailsift-site-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
#endif
}

Site::~Site() {
  // Setting this variable, even to an empty value, keeps the tree for a look after the test.
  if (std::getenv("MAILSIFT_KEEP_SITES") != nullptr) return;
  std::error_code ignored;
  // Give write bits back first so that read-only files can go; a link is
  // passed over, since the change would reach what it points to.
  for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
    if (entry.is_symlink(ignored)) continue;
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

Site& Site::File(const std::string& path, const std::string& bytes) {
  const fs::path full = fs::path(root_) / path;
  fs::create_directories(full.parent_path());
  // Truncating lets a test replace a file that Standard wrote; binary mode keeps "\r\n" as given
  // on every platform.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "could not write " << path;
  return *this;
}

Site& Site::Dir(const std::string& path) {
  fs::create_directories(fs::path(root_) / path);
  return *this;
}

Site& Site::ReadOnly(const std::string& path) {
  fs::permissions(fs::path(root_) / path,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  return *this;
}

Site& Site::Build(const SiteLayout& layout) {
  for (const auto& [path, bytes] : layout.AllFiles()) {
    if (fs::path(path).has_root_path()) {
      ADD_FAILURE() << path << " lies outside the site";
      continue;
    }
    File(path, bytes);
  }
  for (const std::string& directory : layout.directories) Dir(directory);
  return *this;
}

Site& Site::Standard(const std::string& except, const std::string& password,
                     const std::string& log_name) {
  return Build(SiteLayout{.except = except, .password = password, .log_name = log_name});
}

Launch OnTerminal(const std::string& locale) {
  Launch launch;
  launch.locale = locale;
  launch.input = launch.output = launch.error = Stream::kTerminal;
  return launch;
}

RunResult Site::Run(const std::vector<std::string>& arguments, const std::string& locale) const {
  Launch launch;
  launch.locale = locale;
  return Run(arguments, launch);
}

#ifdef _WIN32
RunResult RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                const Launch& launch) {
  const fs::path streams = MakeUniqueDirectory("mailsift-streams-");
  const fs::path out_name = streams / "stdout";
  const fs::path err_name = streams / "stderr";
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::vector<HANDLE> made = {
      CreateFileW(L"NUL", GENERIC_READ, kShareAll, &inherited, OPEN_EXISTING, 0, nullptr),
      CreateFileW(out_name.c_str(), GENERIC_WRITE, kShareAll, &inherited, CREATE_ALWAYS, 0,
                  nullptr),
      CreateFileW(err_name.c_str(), GENERIC_WRITE, kShareAll, &inherited, CREATE_ALWAYS, 0,
                  nullptr)};
  const StandardHandles handles{StreamHandle(launch.input, true, made[0], &made),
                                StreamHandle(launch.output, false, made[1], &made),
                                StreamHandle(launch.error, false, made[2], &made)};
  RunResult result;
  {
    Win32Process process(directory, arguments, handles);
    if (launch.while_running && process.started()) launch.while_running(Running{process.handle()});
    result.exit_code = process.Wait();
  }
  for (const HANDLE handle : made) CloseHandle(handle);
  result.standard_output = ReadWholeFile(out_name);
  result.console = WithPosixLineEnds(ReadWholeFile(err_name));
  std::error_code ignored;
  fs::remove_all(streams, ignored);
  return result;
}

RunResult Site::Run(const std::vector<std::string>& arguments, const Launch& launch) const {
  return RunIn(root_, arguments, launch);
}

void Running::Kill() const {
  TerminateProcess(static_cast<HANDLE>(process), 137);
  WaitForSingleObject(static_cast<HANDLE>(process), INFINITE);
}
#else
RunResult RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                const Launch& launch) {
  return RunAs(directory, arguments, launch, std::nullopt);
}

RunResult Site::Run(const std::vector<std::string>& arguments, const Launch& launch) const {
  return RunAs(root_, arguments, launch, run_as_);
}

void Running::Kill() const { kill(pid, SIGKILL); }
#endif

#ifndef _WIN32
std::optional<std::pair<uid_t, gid_t>> SwitchableToNobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  const uid_t user = entry->pw_uid;
  const gid_t group = entry->pw_gid;
  const pid_t child = fork();
  if (child == 0) {
    _exit(setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return std::make_pair(user, group);
}
#endif

// The end of a key tells the kind of entry: "@" a link, with its target as the value, "/" a
// directory, "|" something else such as a FIFO, and no mark a regular file. FIFOs are listed but
// not opened, since reading one could wait for ever.
std::map<std::string, std::string> Site::Tree() const {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // Lexical: fs::relative would follow a link to what it points to.
    const std::string relative = entry.path().lexically_relative(root_).generic_string();
    // Links must be tested first, because the other two tests follow them and would report the
    // target's kind.
    if (entry.is_symlink()) {
      tree[relative + "@"] = fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else if (entry.is_regular_file()) {
      tree[relative] = ReadWholeFile(entry.path());
    } else {
      tree[relative + "|"] = "";
    }
  }
  return tree;
}

std::string Site::Read(const std::string& path) const {
  const fs::path full = fs::path(root_) / path;
  EXPECT_TRUE(fs::exists(full)) << path << " is missing";
  return ReadWholeFile(full);
}

std::map<std::string, std::string> Site::FilesIn(const std::string& directory) const {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : Tree()) {
    // Matches at the start of the path only, at any depth. Pass the closing slash: "OUT/" leaves
    // out the directory's own entry, while "OUT" would let it in, along with a sibling such as
    // "OUTER".
    if (path.rfind(directory, 0) == 0 && path != directory) files[path] = bytes;
  }
  return files;
}

bool Site::Exists(const std::string& path) const {
  // symlink_status doesn't follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(fs::path(root_) / path));
}

}  // namespace mailsift::testing
