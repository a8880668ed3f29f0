// The one door to the operating system: files, directories, the console
// stream, the clock and the keyboard interrupt. Every primitive reports
// failure as an errno value and never stops the run; the rules built on top
// (text files, the console model, failure numbers) live above this line.
#ifndef MAILSIFT_SUPPORT_PLATFORM_H_
#define MAILSIFT_SUPPORT_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mailsift {

enum class OpenMode {
  kRead,             // an existing file, read only
  kReadWrite,        // an existing file that is not read-only
  kCreate,           // a new file, or an existing one emptied
  kCreateExclusive,  // a new file only; EEXIST when the name is taken
};

// What the file system tells about a name or an open file.
struct FileStatus {
  bool is_directory = false;
  bool read_only = false;  // no write permission bit at all
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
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

class Platform {
 public:
  virtual ~Platform() = default;

  // Files. A handle is a small integer >= 0; the standard streams are
  // StandardInput() and StandardOutput() and are never closed. Calls that
  // fail return -1 (or false) and set *error to an errno value. A directory
  // or a read-only file is refused as the open mode demands (EISDIR, EACCES).
  virtual int Open(const std::string& path, OpenMode mode, int* error) = 0;
  virtual long Read(int handle, char* data, std::size_t size, int* error) = 0;
  virtual long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
                      int* error) = 0;
  // Returns the number of bytes stored, which may be fewer than asked.
  virtual long Write(int handle, const char* data, std::size_t size, int* error) = 0;
  virtual bool Truncate(int handle, std::int64_t length, int* error) = 0;
  virtual bool SeekToEnd(int handle, int* error) = 0;
  virtual bool Sync(int handle, int* error) = 0;
  virtual bool Close(int handle, int* error) = 0;
  virtual bool StatHandle(int handle, FileStatus* status, int* error) = 0;
  virtual bool IsRegularFile(int handle) = 0;
  virtual bool IsCharacterDevice(int handle) = 0;
  virtual int StandardInput() = 0;
  virtual int StandardOutput() = 0;

  // Names. Stat follows symbolic links. Remove refuses read-only files.
  // Link gives an existing file a second name, which must not exist yet
  // (EEXIST); file systems without links say EPERM or EOPNOTSUPP.
  virtual bool Stat(const std::string& path, FileStatus* status, int* error) = 0;
  virtual bool Remove(const std::string& path, int* error) = 0;
  virtual bool Link(const std::string& existing, const std::string& name, int* error) = 0;
  virtual bool SyncDirectory(const std::string& path, int* error) = 0;

  // Directory listing, in the order the directory keeps its entries. "." and
  // ".." are not reported.
  virtual int OpenDirectory(const std::string& path, int* error) = 0;
  virtual bool ReadDirectory(int handle, std::string* name) = 0;
  virtual void CloseDirectory(int handle) = 0;

  // The console stream (standard error) and what it is attached to.
  virtual void WriteConsole(std::string_view bytes) = 0;
  virtual bool ConsoleIsTerminal() = 0;
  virtual bool LocaleIsUtf8() = 0;

  virtual LocalTime Now() = 0;

  // True once for every keyboard interrupt received since the last call.
  virtual bool TakeInterrupt() = 0;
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
