#include "support/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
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
#include <functional>
#include <limits>
#include <memory>
#include <new>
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

// The address space the process may still map under its limit (ulimit -v),
// less what it maps now; SIZE_MAX without a limit, 0 when what it maps
// cannot be told.
std::size_t AddressSpaceLeft() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  std::size_t pages = 0;
  FILE* const statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  const bool read = std::fscanf(statm, "%zu", &pages) == 1;
  std::fclose(statm);
  const std::size_t mapped = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return read && mapped < most ? most - mapped : 0;
}

// Under an address-space limit the reading threads allocate from the one
// heap the run's own thread uses: a heap of a thread's own reserves 64 MiB
// of address space at once.
void ShareTheHeapWhereAddressSpaceIsLimited() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  if (AddressSpaceLeft() != std::numeric_limits<std::size_t>::max()) mallopt(M_ARENA_MAX, 1);
#endif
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
    ShareTheHeapWhereAddressSpaceIsLimited();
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
    if (ftruncate(handle, static_cast<off_t>(length)) == 0 &&
        lseek(handle, static_cast<off_t>(length), SEEK_SET) >= 0) {
      return true;
    }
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

  // The directory must grant writing and searching to the process's own
  // user; with its sticky bit set, only the owner of the file or of the
  // directory, or the superuser, may remove an entry.
  bool CheckRemovable(const std::string& path, int* error) override {
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return Fail(errno, error) == 0;
    }
    struct stat folder;
    if (stat(directory.c_str(), &folder) != 0) return Fail(errno, error) == 0;
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t user = geteuid();
    struct stat file;
    if (user == 0 || user == folder.st_uid) return true;
    if (lstat(path.c_str(), &file) != 0) return Fail(errno, error) == 0;
    return file.st_uid == user || Fail(EPERM, error) == 0;
  }

  bool MakeDirectory(const std::string& path, int* error) override {
    if (mkdir(path.c_str(), 0777) == 0) return true;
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

  ConsoleInfo DescribeConsole() override {
    ConsoleInfo console;
    console.terminal = terminal_;
    console.utf8 = utf8_;
    if (!terminal_) return console;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) console.width = size.ws_col;
#ifdef ECHOCTL
    // The driver echoes a typed Ctrl-C as "^C" only when it echoes at all.
    struct termios modes;
    console.echoes_control_characters = tcgetattr(STDERR_FILENO, &modes) == 0 &&
                                        (modes.c_lflag & ECHO) != 0 &&
                                        (modes.c_lflag & ECHOCTL) != 0;
#endif
    return console;
  }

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

  std::unique_ptr<PlatformThread> StartThread(std::function<void()> body, int* error) override;
  std::size_t FreeFileHandles() override;

  unsigned UsableProcessors() override {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return Platform::UsableProcessors();
    const int count = CPU_COUNT(&usable);
    return count > 0 ? static_cast<unsigned>(count) : 1;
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

// A reading thread: its stack holds no large buffers, so it needs far less
// than the 8 MiB the system gives, which would count against a low
// address-space limit for every thread.
class PosixThread final : public PlatformThread {
 public:
  explicit PosixThread(std::function<void()> body) : body_(std::move(body)) {}
  void Join() override { pthread_join(thread_, nullptr); }

  // Starts the thread with every stop signal blocked; false, *error set,
  // when the system gives none.
  bool Start(int* error) {
    constexpr std::size_t kStackBytes = std::size_t{1} << 20;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return Failed(EAGAIN, error);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // A new thread takes the signal mask of the one that starts it.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int started = pthread_create(&thread_, &attributes, &PosixThread::Run, this);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return started == 0 || Failed(started, error);
  }

 private:
  static bool Failed(int code, int* error) {
    *error = code;
    return false;
  }
  static void* Run(void* self) {
    static_cast<PosixThread*>(self)->body_();
    return nullptr;
  }

  std::function<void()> body_;
  pthread_t thread_{};
};

std::unique_ptr<PlatformThread> PosixPlatform::StartThread(std::function<void()> body, int* error) {
  // A thread is only started while the run keeps room to work in beside it,
  // so that the threads never take the memory a run in its turn needs.
  constexpr std::size_t kRoomForTheRun = std::size_t{32} << 20;
  if (AddressSpaceLeft() < kRoomForTheRun) {
    *error = ENOMEM;
    return nullptr;
  }
  std::unique_ptr<PosixThread> thread;
  try {
    thread = std::make_unique<PosixThread>(std::move(body));
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return nullptr;
  }
  if (!thread->Start(error)) return nullptr;
  return thread;
}

// The descriptors open now: the entries of /proc/self/fd (less the one its
// listing takes), or, without /proc, those below the limit that answer.
std::size_t OpenDescriptors(std::size_t limit) {
  if (DIR* const listing = opendir("/proc/self/fd")) {
    std::size_t open = 0;
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') ++open;
    }
    closedir(listing);
    return open > 0 ? open - 1 : 0;
  }
  // No descriptor left for the listing means none is free.
  if (errno == EMFILE || errno == ENFILE) return limit;
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < limit && fd < 65536; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

std::size_t PosixPlatform::FreeFileHandles() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t open = OpenDescriptors(most);
  return open < most ? most - open : 0;
}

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
