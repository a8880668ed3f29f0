// The one door to the operating system: files, directories, the console
// stream, the clock and the signals that stop a run. Every primitive reports
// failure as an errno value and never stops the run. The primitives are raw:
// the rules built on top (which names may be opened, written or removed; text
// files; the console model; failure numbers) live above this line, so that
// every platform keeps them alike.
//
// Threads: the run's own thread makes every call but one. ReadAt may also
// come from the threads StartThread gives (the reading of spool files),
// always on a handle the run's own thread opened and keeps open until those
// readings have ended; a platform guards whatever state ReadAt shares with
// the other calls.
#ifndef MAILSIFT_SUPPORT_PLATFORM_H_
#define MAILSIFT_SUPPORT_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mailsift {

enum class OpenMode {
  kRead,             // an existing name, read only
  kReadWrite,        // an existing name, read and written
  kCreate,           // a new file, or an existing one emptied; written only
  kCreateExclusive,  // a new file only; written only
};

enum class FileKind { kRegular, kDirectory, kCharacterDevice, kOther };

// What the file system tells about a name or an open file.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  bool read_only = false;      // no write permission at all, for anyone
  bool symbolic_link = false;  // the name itself is a link (Stat only)
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // with `device`, tells one file from another
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
};

struct LocalTime {
  int year = 0;     // e.g. 1995
  int month = 0;    // 1 to 12
  int day = 0;      // 1 to 31
  int weekday = 0;  // 0 is Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A request from outside to end the run, recorded when it comes and acted on
// at the next console output or file operation.
enum class StopSignal {
  kNone,
  kInterrupt,  // Ctrl-C (or Ctrl-Break) typed by the operator
  kTerminate,  // the system or a job scheduler ends the program
  kHangUp,     // the terminal the program ran on went away
};

// What the console stream is, asked anew at each call (the window may be
// resized during a run).
struct ConsoleInfo {
  bool terminal = false;  // standard error is a terminal
  bool utf8 = false;      // it takes UTF-8: the code-page-437 glyphs go to it so
  // The columns of that terminal; 0 when it is none or does not tell.
  int width = 0;
  // The terminal itself already shows a typed Ctrl-C as "^C" (POSIX: ECHO
  // and ECHOCTL in its local modes).
  bool echoes_control_characters = false;
};

// A thread a platform started; it is joined before it goes.
class PlatformThread {
 public:
  virtual ~PlatformThread() = default;
  // Waits for the thread's end.
  virtual void Join() = 0;
};

// The handles of the standard streams, open for the platform's whole life:
// Close is never called on them.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

class Platform {
 public:
  Platform() = default;
  virtual ~Platform() = default;
  // A platform is handed on by reference, never copied: a copy of a wrapper
  // would quietly wrap the platform its source wraps, not its source.
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Files. A handle is a small integer >= 0 that the platform picks (besides
  // the two standard streams). Calls that fail return -1 (or false) and set
  // *error to an errno value. A call that waits (an open, read or write of a
  // FIFO, pipe or terminal) gives up once a stop signal is pending: it fails
  // with EINTR, or a write returns the bytes stored so far, so that the
  // caller acts on the stop rather than waiting on.

  // Opens `path`. kRead must not wait (a FIFO opens at once and reads as
  // empty) and may give a handle to a directory. kCreateExclusive is atomic:
  // EEXIST when the name exists, whatever it names. Nothing else is checked
  // here: support/file_access.h refuses directories and read-only files
  // before it asks.
  virtual int Open(const std::string& path, OpenMode mode, int* error) = 0;
  // Reads up to `size` bytes at the handle's position; 0 at the end.
  virtual long Read(int handle, char* data, std::size_t size, int* error) = 0;
  // Reads up to `size` bytes at `offset` without moving the position.
  virtual long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
                      int* error) = 0;
  // Writes at the handle's position and returns the number of bytes stored,
  // which may be fewer than asked (a full disk); -1 only when none was. A
  // short write sets *error too when the system said why.
  virtual long Write(int handle, const char* data, std::size_t size, int* error) = 0;
  // Cuts (or extends) the file to `length` bytes and moves the position
  // there, so that the next write goes on at the new end.
  virtual bool Truncate(int handle, std::int64_t length, int* error) = 0;
  // Puts the file's bytes on stable storage. EINVAL where it cannot be done.
  virtual bool Sync(int handle, int* error) = 0;
  // Closes the handle, which is gone afterwards even when this fails.
  virtual bool Close(int handle, int* error) = 0;
  // What the open file is (symbolic_link is always false here).
  virtual bool StatHandle(int handle, FileStatus* status, int* error) = 0;

  // Names.

  // Looks at the file `path` names, following symbolic links; says in
  // `symbolic_link` whether `path` itself is one. A dangling link fails.
  virtual bool Stat(const std::string& path, FileStatus* status, int* error) = 0;
  // Removes the name (a symbolic link itself, never what it points to).
  // Nothing is checked here: support/file_access.h refuses directories and
  // read-only files before it asks.
  virtual bool Remove(const std::string& path, int* error) = 0;
  // Gives the file `existing` the second name `name`, which must not exist
  // yet (EEXIST). File systems without links say EPERM or EOPNOTSUPP.
  virtual bool Link(const std::string& existing, const std::string& name, int* error) = 0;
  // Puts the directory's entries (names made and removed) on stable
  // storage. EINVAL where it cannot be done.
  virtual bool SyncDirectory(const std::string& path, int* error) = 0;

  // The names in the directory `path`, in the order the directory keeps
  // them, without "." and "..".
  virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names,
                             int* error) = 0;

  // Placing a whole file under a name that may be taken meanwhile, and
  // making it durable. Each of these has an answer for a platform or file
  // system that cannot do it, which the base class gives: callers then fall
  // back on Link, exclusive creation and Sync.

  // Creates a new regular file without a name in the directory `directory`
  // (a path ending in its separator, or "." for the current directory),
  // open for writing. It vanishes when its handle is closed, or the process
  // ends, unless LinkAnonymous named it first. EOPNOTSUPP where the platform
  // or the file system has no such files; ENOENT or ENOTDIR when the
  // directory is missing or not one.
  virtual int CreateAnonymous(const std::string& directory, int* error);
  // Gives the anonymous file open as `handle` the name `name`, which must not
  // exist yet (EEXIST; nothing is ever replaced), in the directory it was
  // created in. The handle stays open. EOPNOTSUPP where this cannot be done.
  virtual bool LinkAnonymous(int handle, const std::string& name, int* error);
  // Renames `existing` to `name` in one step, only when `name` does not
  // exist (EEXIST; nothing is ever replaced). EOPNOTSUPP where the platform
  // or the file system cannot promise both.
  virtual bool RenameNoReplace(const std::string& existing, const std::string& name, int* error);
  // Puts on stable storage everything written to the file system that holds
  // the open file or directory `handle`: the bytes of its files and the
  // entries of its directories. Fails with the write-back error when any
  // write to that file system failed since `handle` was opened. ENOSYS where
  // this cannot be done, or could not report such an error.
  virtual bool SyncFileSystem(int handle, int* error);
  // Whether the name `path` may be removed from its directory by this
  // process: the directory grants it the right to remove entries (POSIX:
  // write and search rights, and with the sticky bit set only the owner of
  // the file or of the directory, or the superuser; Windows: the file can be
  // opened for deletion, so no other program holds it without delete
  // sharing). Fails with EACCES or EPERM when not, EROFS on a read-only file
  // system, or the error of the look. Nothing is removed. The read-only
  // attribute is not looked at here: support/file_access.h applies it.
  virtual bool CheckRemovable(const std::string& path, int* error);
  // Makes the directory `path`; EEXIST when the name is taken.
  virtual bool MakeDirectory(const std::string& path, int* error);
  // Opens the directory `path` and takes an exclusive lock on it, without
  // waiting, for as long as the returned handle is open (Close releases it;
  // so does the end of the process, however it ends). One lock at a time per
  // directory, whatever the process or the handle. EWOULDBLOCK when it is
  // held; ENOENT or ENOTDIR when there is no such directory; ENOLCK where
  // the platform or file system has no such locks.
  virtual int LockDirectory(const std::string& path, int* error);
  // The running process's identifier, which no other running process has; 0
  // where the platform has none.
  virtual std::uint32_t ProcessId();

  // The console stream (standard error): never fails the run; bytes that
  // cannot be written are dropped.
  virtual void WriteConsole(std::string_view bytes) = 0;
  virtual ConsoleInfo DescribeConsole() = 0;

  virtual LocalTime Now() = 0;

  // The stop signal received since the last call, or kNone; a signal is
  // reported once. When several came, the first one is reported (the run
  // ends at it).
  virtual StopSignal TakeStopSignal() = 0;

  // Of the process. The base class answers for a platform that knows none
  // of it: a thread of the standard library, no limit on handles, the
  // processors the standard library counts, and names that stay free.

  // Starts a thread running `body`. It takes no stop signal (they go to the
  // run's own thread, whose waits they cut short) and needs little stack.
  // Null, *error set (EAGAIN, ENOMEM), when no thread can be had.
  virtual std::unique_ptr<PlatformThread> StartThread(std::function<void()> body, int* error);
  // How many more files the process may open now: its limit less the
  // handles it holds, those it was started with too. SIZE_MAX when there is
  // no limit.
  virtual std::size_t FreeFileHandles();
  // How many processors the process may run on at once (at least 1).
  virtual unsigned UsableProcessors();
  // Whether a file held open may be removed and its name made anew
  // meanwhile; on Windows its name stays taken until it is closed.
  virtual bool HeldFilesLeaveTheirNames();
};

// The platform every operation of the program goes through.
Platform& CurrentPlatform();

// Makes `platform` current for its lifetime, then restores the previous one.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_PLATFORM_H_
