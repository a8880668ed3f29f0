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
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
#endif
}

Site::~Site() {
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

Site& Site::Standard(const std::string& except, const std::string& password,
                     const std::string& log_name) {
  const SiteLayout layout = StandardSite(except, password, log_name);
  for (const auto& [path, bytes] : layout.files) File(path, bytes);
  for (const std::string& directory : layout.directories) Dir(directory);
  return *this;
}

RunResult Site::Run(const std::vector<std::string>& arguments, const std::string& locale) const {
  Launch launch;
  launch.locale = locale;
  return Run(arguments, launch);
}

#ifdef _WIN32
RunResult Site::Run(const std::vector<std::string>& arguments, const Launch& /*launch*/) const {
  const fs::path streams = MakeUniqueDirectory("mailsift-streams-");
  const fs::path out_name = streams / "stdout";
  const fs::path err_name = streams / "stderr";
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE in =
      CreateFileW(L"NUL", GENERIC_READ, kShareAll, &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = CreateFileW(out_name.c_str(), GENERIC_WRITE, kShareAll, &inherited,
                                 CREATE_ALWAYS, 0, nullptr);
  const HANDLE err = CreateFileW(err_name.c_str(), GENERIC_WRITE, kShareAll, &inherited,
                                 CREATE_ALWAYS, 0, nullptr);
  RunResult result;
  {
    Win32Process process(root_, arguments, {in, out, err});
    result.exit_code = process.Wait();
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.standard_output = ReadWholeFile(out_name);
  result.console = WithPosixLineEnds(ReadWholeFile(err_name));
  std::error_code ignored;
  fs::remove_all(streams, ignored);
  return result;
}
#else
RunResult Site::Run(const std::vector<std::string>& arguments, const Launch& launch) const {
  char out_name[] = "/tmp/mailsift-out-XXXXXX";
  char err_name[] = "/tmp/mailsift-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  RunResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    setenv("LANG", launch.locale.c_str(), 1);
    setenv("LC_ALL", launch.locale.c_str(), 1);
    if (run_as_ && (setgroups(0, nullptr) != 0 || setgid(group_) != 0 || setuid(user_) != 0)) {
      _exit(126);
    }
    if (chdir(root_.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    const std::string binary = BinaryPath();
    if (launch.before_start) launch.before_start();
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  if (launch.while_running) launch.while_running(child);
  // A run that does not end (a spool entry read for ever, a blocked open)
  // is killed after a generous bound, so that it fails its test instead of
  // hanging the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  result.standard_output = ReadWholeFile(out_name);
  result.console = ReadWholeFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}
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

std::map<std::string, std::string> Site::Tree() const {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    // Lexical: fs::relative would follow a link to what it points to.
    const std::string relative = entry.path().lexically_relative(root_).generic_string();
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
    if (path.rfind(directory, 0) == 0 && path != directory) files[path] = bytes;
  }
  return files;
}

bool Site::Exists(const std::string& path) const {
  return fs::exists(fs::symlink_status(fs::path(root_) / path));
}

}  // namespace mailsift::testing
