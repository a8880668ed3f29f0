#include "e2e/support/site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/test_toolkit.h"

namespace mailsift::testing {
namespace fs = std::filesystem;

std::string BinaryPath() { return MAILSIFT_BINARY; }

std::string Banner() {
  return "MAILSIFT V" MAILSIFT_VERSION
         " - returns incoming MG/I mail for excluded Internet usernames\n"
         "Written for UUPLUS spool screening; free to use and to pass on.\n";
}

Site::Site() {
  std::string pattern = (fs::temp_directory_path() / "mailsift-site-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
}

Site::~Site() {
  if (std::getenv("MAILSIFT_KEEP_SITES") != nullptr) return;
  std::error_code ignored;
  // Give write bits back first so that read-only files can go.
  for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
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

RunResult Site::Run(const std::vector<std::string>& arguments) const {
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
    if (chdir(root_.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    const std::string binary = BinaryPath();
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  result.standard_output = ReadWholeFile(out_name);
  result.console = ReadWholeFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}

std::map<std::string, std::string> Site::Tree() const {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const std::string relative = fs::relative(entry.path(), root_).string();
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = ReadWholeFile(entry.path());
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
