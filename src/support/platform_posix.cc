#include "support/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace mailsift {
namespace {

// The number of the first stop signal not yet taken, 0 when none came.
volatile sig_atomic_t pending_signal = 0;

void RecordStopSignal(int number) {
  if (pending_signal == 0) pending_signal = number;
}

// Whether a call the system interrupted is to give up rather than go on.
bool StopPending() { return pending_signal != 0; }

// The standard streams that were closed when the program started: they are
// held open on /dev/null, so that no file takes their descriptor, but they
// still fail as a closed stream does.
bool closed_at_start[3] = {false, false, false};

bool ClosedAtStart(int handle) {
  return handle >= 0 && handle <= STDERR_FILENO && closed_at_start[handle];
}

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  return FileKind::kOther;
}

void FillStatus(const struct stat& info, FileStatus* status) {
  status->kind = KindOf(info.st_mode);
  // No write bit at all is what read-only means here, for every user, the
  // superuser included.
  status->read_only = (info.st_mode & kAnyWriteBit) == 0;
  status->symbolic_link = false;
  status->device = static_cast<std::uint64_t>(info.st_dev);
  status->inode = static_cast<std::uint64_t>(info.st_ino);
  status->size = static_cast<std::int64_t>(info.st_size);
  status->modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Whether syncfs() reports the write-back errors of its file system: Linux
// does so from 5.8 on. Before that it returned 0 whatever failed, so a
// failed write of a notice would go unseen.
bool SyncfsReportsErrors() {
#ifdef __linux__
  struct utsname system;
  if (uname(&system) != 0) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(system.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 5 || (major == 5 && minor >= 8);
#else
  return false;
#endif
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    terminal_ = isatty(STDERR_FILENO) == 1;
    syncfs_reports_errors_ = SyncfsReportsErrors();
  }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      // Without O_NONBLOCK a FIFO would wait for a writer; reading it then
      // simply finds its end.
      case OpenMode::kRead: flags |= O_RDONLY | O_NONBLOCK; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::kCreateExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    int fd = -1;
    do {
      fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR && !StopPending());
    if (fd < 0) return Fail(errno, error);
    if (mode == OpenMode::kRead) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  long Read(int handle, char* data, std::size_t size, int* error) override {
    if (ClosedAtStart(handle)) return Fail(EBADF, error);
    for (;;) {
      const ssize_t got = read(handle, data, size);
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR || StopPending()) return Fail(errno, error);
    }
  }

  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (ClosedAtStart(handle)) return Fail(EBADF, error);
    for (;;) {
      const ssize_t got = pread(handle, data, size, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR || StopPending()) return Fail(errno, error);
    }
  }

  long Write(int handle, const char* data, std::size_t size, int* error) override {
    if (ClosedAtStart(handle)) return Fail(EBADF, error);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = write(handle, data + done, size - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR && !StopPending()) continue;
      // A short write (a full disk, a stop signal): the caller reports it.
      if (put < 0) {
        if (done == 0) return Fail(errno, error);
        *error = errno;
      }
      break;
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
    if (ClosedAtStart(handle)) return Fail(EBADF, error) == 0;
    struct stat info;
    if (fstat(handle, &info) != 0) return Fail(errno, error) == 0;
    FillStatus(info, status);
    return true;
  }

  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return Fail(errno, error) == 0;
    const bool link = S_ISLNK(info.st_mode);
    if (link && stat(path.c_str(), &info) != 0) return Fail(errno, error) == 0;
    FillStatus(info, status);
    status->symbolic_link = link;
    return true;
  }

  bool Remove(const std::string& path, int* error) override {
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

  bool ListDirectory(const std::string& path, std::vector<std::string>* names,
                     int* error) override {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return Fail(errno, error) == 0;
    names->clear();
    // readdir says nothing but NULL at the end and on a failure; only errno
    // tells the two apart.
    int code = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        code = errno;
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      names->emplace_back(entry->d_name);
    }
    closedir(dir);
    return code == 0 || Fail(code, error) == 0;
  }

  // EISDIR is what a kernel without O_TMPFILE says (it sees O_DIRECTORY
  // alone), EINVAL or EOPNOTSUPP a file system without such files.
  int CreateAnonymous(const std::string& directory, int* error) override {
#ifdef O_TMPFILE
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int code = errno;
    return Fail(code == EISDIR || code == EINVAL ? EOPNOTSUPP : code, error);
#else
    (void)directory;
    return Fail(EOPNOTSUPP, error);
#endif
  }

  // Linked through /proc, which needs no privilege; without /proc mounted,
  // through the handle itself, which some kernels allow only to a
  // privileged process.
  bool LinkAnonymous(int handle, const std::string& name, int* error) override {
#ifdef __linux__
    char proc_path[48];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", handle);
    if (linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    int code = errno;
    if (code == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      if (linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      code = errno == ENOENT ? EOPNOTSUPP : errno;
    }
    return Fail(code, error) == 0;
#else
    (void)handle;
    (void)name;
    return Fail(EOPNOTSUPP, error) == 0;
#endif
  }

  // ENOSYS is a kernel without renameat2, EINVAL a file system without
  // RENAME_NOREPLACE.
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    const int code = errno;
    return Fail(code == ENOSYS || code == EINVAL ? EOPNOTSUPP : code, error) == 0;
#else
    (void)existing;
    (void)name;
    return Fail(EOPNOTSUPP, error) == 0;
#endif
  }

  bool SyncFileSystem(int handle, int* error) override {
#ifdef __linux__
    if (!syncfs_reports_errors_) return Fail(ENOSYS, error) == 0;
    if (syncfs(handle) == 0) return true;
    return Fail(errno, error) == 0;
#else
    (void)handle;
    return Fail(ENOSYS, error) == 0;
#endif
  }

  // A file system that cannot lock (some network ones) says EINVAL,
  // EOPNOTSUPP or ENOLCK.
  int LockDirectory(const std::string& path, int* error) override {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno, error);
    int code = 0;
    do {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      code = errno;
    } while (code == EINTR);
    close(fd);
    if (code == EAGAIN || code == EWOULDBLOCK) return Fail(EWOULDBLOCK, error);
    return Fail(code == EINVAL || code == EOPNOTSUPP ? ENOLCK : code, error);
  }

  std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(getpid()); }

  void WriteConsole(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = write(STDERR_FILENO, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR && !StopPending()) continue;
      if (put <= 0) return;  // console output never fails the run
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  bool ConsoleIsTerminal() override { return terminal_; }
  bool LocaleIsUtf8() override { return utf8_; }

  int ConsoleWidth() override {
    winsize size{};
    if (!terminal_ || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  bool ConsoleEchoesControlCharacters() override {
#ifdef ECHOCTL
    struct termios modes;
    if (!terminal_ || tcgetattr(STDERR_FILENO, &modes) != 0) return false;
    // The driver echoes a typed Ctrl-C as "^C" only when it echoes at all.
    return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
#else
    return false;
#endif
  }

  // strerror's words come from LC_MESSAGES, which the program never sets,
  // so they are the same for every operator.
  std::string ErrorText(int error) override { return std::strerror(error); }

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

  StopSignal TakeStopSignal() override {
    const int number = pending_signal;
    if (number == 0) return StopSignal::kNone;
    pending_signal = 0;
    switch (number) {
      case SIGINT: return StopSignal::kInterrupt;
      case SIGHUP: return StopSignal::kHangUp;
      default: return StopSignal::kTerminate;
    }
  }

 private:
  static int Fail(int code, int* error) {
    *error = code;
    return -1;
  }

  bool utf8_ = false;
  bool terminal_ = false;
  bool syncfs_reports_errors_ = false;
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform() { return std::make_unique<PosixPlatform>(); }

void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, which is `fd` itself, since the
    // ones below it are open by now. Without /dev/null (a bare chroot) the
    // root directory holds the place.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
    if (opened < 0) continue;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
    closed_at_start[fd] = true;
  }
}

std::thread StartThreadWithoutStops(std::function<void()> body) {
  // A new thread takes the signal mask of the one that starts it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::move(body));
}

std::size_t OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<std::size_t>(-1);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool HeldFilesLeaveTheirNames() { return true; }

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RecordStopSignal;
  // Every stop signal is held back while the handler runs, so the first one
  // is the one recorded.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  // No SA_RESTART: a read or write that waits returns EINTR, so no call can
  // outlive the signal.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A reader of standard output that went away must not kill the run halfway
  // through a notice: the write fails instead, and the run stops as for any
  // failed write.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace mailsift
