#include "support/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <vector>

namespace mailsift {
namespace {

volatile sig_atomic_t interrupt_pending = 0;

void RecordInterrupt(int) { interrupt_pending = 1; }

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

void FillStatus(const struct stat& info, FileStatus* status) {
  status->is_directory = S_ISDIR(info.st_mode);
  status->read_only = (info.st_mode & kAnyWriteBit) == 0;
  status->device = static_cast<std::uint64_t>(info.st_dev);
  status->inode = static_cast<std::uint64_t>(info.st_ino);
  status->size = static_cast<std::int64_t>(info.st_size);
  status->modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                        info.st_mtim.tv_nsec;
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    terminal_ = isatty(STDERR_FILENO) == 1;
  }

  ~PosixPlatform() override {
    for (DIR* dir : directories_) {
      if (dir != nullptr) closedir(dir);
    }
  }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    // A name that exists must not be a directory, and may be written only
    // when some write bit is set: that is what the read-only attribute means
    // here, for every user, the superuser included.
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && mode != OpenMode::kRead) {
      if (mode == OpenMode::kCreateExclusive) return Fail(EEXIST, error);
      if (S_ISDIR(info.st_mode)) return Fail(EISDIR, error);
      if ((info.st_mode & kAnyWriteBit) == 0) return Fail(EACCES, error);
    }
    int flags = O_CLOEXEC;
    switch (mode) {
      // Without O_NONBLOCK a FIFO would wait for a writer; reading it then
      // simply finds its end.
      case OpenMode::kRead: flags |= O_RDONLY | O_NONBLOCK; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::kCreateExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return Fail(errno, error);
    // POSIX opens a directory for reading; DOS refuses it.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      close(fd);
      return Fail(EISDIR, error);
    }
    if (mode == OpenMode::kRead) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  long Read(int handle, char* data, std::size_t size, int* error) override {
    for (;;) {
      const ssize_t got = read(handle, data, size);
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR) return Fail(errno, error);
    }
  }

  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
              int* error) override {
    for (;;) {
      const ssize_t got = pread(handle, data, size, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR) return Fail(errno, error);
    }
  }

  long Write(int handle, const char* data, std::size_t size, int* error) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = write(handle, data + done, size - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (done > 0 || put == 0) {
        break;  // a short write: the caller reports it
      } else {
        return Fail(errno, error);
      }
    }
    return static_cast<long>(done);
  }

  bool Truncate(int handle, std::int64_t length, int* error) override {
    if (ftruncate(handle, static_cast<off_t>(length)) == 0) return true;
    *error = errno;
    return false;
  }

  bool SeekToEnd(int handle, int* error) override {
    if (lseek(handle, 0, SEEK_END) >= 0) return true;
    *error = errno;
    return false;
  }

  bool Sync(int handle, int* error) override {
    if (fsync(handle) == 0) return true;
    *error = errno;
    return false;
  }

  bool Close(int handle, int* error) override {
    if (close(handle) == 0 || errno == EINTR) return true;
    *error = errno;
    return false;
  }

  bool StatHandle(int handle, FileStatus* status, int* error) override {
    struct stat info;
    if (fstat(handle, &info) != 0) {
      *error = errno;
      return false;
    }
    FillStatus(info, status);
    return true;
  }

  bool IsRegularFile(int handle) override {
    struct stat info;
    return fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
  }

  bool IsCharacterDevice(int handle) override {
    struct stat info;
    return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
  }

  int StandardInput() override { return STDIN_FILENO; }
  int StandardOutput() override { return STDOUT_FILENO; }

  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      *error = errno;
      return false;
    }
    FillStatus(info, status);
    return true;
  }

  bool Remove(const std::string& path, int* error) override {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return Fail(EISDIR, error) == 0;
      if (!S_ISLNK(info.st_mode) && (info.st_mode & kAnyWriteBit) == 0) {
        return Fail(EACCES, error) == 0;
      }
    }
    if (unlink(path.c_str()) == 0) return true;
    *error = errno;
    return false;
  }

  bool Link(const std::string& existing, const std::string& name, int* error) override {
    if (link(existing.c_str(), name.c_str()) == 0) return true;
    *error = errno;
    return false;
  }

  bool SyncDirectory(const std::string& path, int* error) override {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *error = errno;
      return false;
    }
    const bool synced = fsync(fd) == 0;
    if (!synced) *error = errno;
    close(fd);
    return synced;
  }

  int OpenDirectory(const std::string& path, int* error) override {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return Fail(errno, error);
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      if (directories_[i] == nullptr) {
        directories_[i] = dir;
        return static_cast<int>(i);
      }
    }
    directories_.push_back(dir);
    return static_cast<int>(directories_.size() - 1);
  }

  bool ReadDirectory(int handle, std::string* name) override {
    DIR* dir = directories_.at(static_cast<std::size_t>(handle));
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      name->assign(entry->d_name);
      return true;
    }
    return false;
  }

  void CloseDirectory(int handle) override {
    DIR*& dir = directories_.at(static_cast<std::size_t>(handle));
    closedir(dir);
    dir = nullptr;
  }

  void WriteConsole(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = write(STDERR_FILENO, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;  // console output never fails the run
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  bool ConsoleIsTerminal() override { return terminal_; }
  bool LocaleIsUtf8() override { return utf8_; }

  LocalTime Now() override {
    const std::time_t now = std::time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    LocalTime local;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.weekday = parts.tm_wday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    return local;
  }

  bool TakeInterrupt() override {
    if (interrupt_pending == 0) return false;
    interrupt_pending = 0;
    return true;
  }

 private:
  static int Fail(int code, int* error) {
    *error = code;
    return -1;
  }

  bool utf8_ = false;
  bool terminal_ = false;
  std::vector<DIR*> directories_;
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform() { return std::make_unique<PosixPlatform>(); }

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A reader of standard output that went away must not kill the run halfway
  // through a notice: the write fails instead, and the run stops as for any
  // failed write.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace mailsift
