// An in-memory platform for tests: files and directories in a map, a fixed
// clock, a terminal switch, captured console and standard output, records
// of the files read, created, linked, renamed and removed, looks (Stat) made
// to fail by name, anonymous files, directory locks and switches that take
// away what some file systems lack. Failures of the other operations come from FaultPlatform,
// which wraps this or any platform. Every call is made under one lock, so
// that reading threads may read while the run's own thread works.
#ifndef MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_
#define MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/platform.h"

namespace mailsift {

// The time the test platforms' clocks stand at: Saturday, 1 January 2000,
// 0:05:09.
inline constexpr LocalTime kTestTime{2000, 1, 1, 6, 0, 5, 9};

class FakePlatform final : public Platform {
 public:
  FakePlatform() = default;

  // Building the file system. Paths use "/"; the current directory is "".
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  // A name that is neither file nor directory (a FIFO, socket or device,
  // FileKind::kCharacterDevice or kOther); it opens and reads as empty.
  void AddSpecial(const std::string& path, FileKind kind);
  void SetStandardInput(std::string bytes) { stdin_ = std::move(bytes); }

  // Looking at it afterwards.
  bool Exists(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;  // empty when missing
  // Every file (not directory) with its bytes.
  std::map<std::string, std::string> Files() const;
  const std::string& console() const { return console_; }
  const std::string& standard_output() const { return stdout_; }

  // What the program did, in order, by normalised path: files opened for
  // reading, created (or emptied), given a new name by Link or
  // LinkAnonymous (the new name), renamed (the new name) and removed.
  const std::vector<std::string>& files_read() const { return files_read_; }
  const std::vector<std::string>& files_created() const { return files_created_; }
  const std::vector<std::string>& files_linked() const { return files_linked_; }
  const std::vector<std::string>& files_renamed() const { return files_renamed_; }
  const std::vector<std::string>& files_removed() const { return files_removed_; }
  // Anonymous files open now.
  std::size_t anonymous_files() const { return anonymous_.size(); }

  // Makes every later Stat of `path` fail with `error`, until it is called
  // again with error 0. A look at an open file (StatHandle) still works.
  void FailStat(const std::string& path, int error);
  // Makes CheckRemovable refuse, with `error`, the names in the directory
  // `directory` (as a directory without the write right would), until it is
  // called again with error 0. Remove itself still removes them.
  void RefuseRemovals(const std::string& directory, int error);

  // The screen and clock. The screen is no terminal and takes no UTF-8 until
  // told; as a terminal it is 80 columns wide.
  void set_terminal(bool terminal) { terminal_ = terminal; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  void set_console_width(int columns) { console_width_ = columns; }
  void set_now(const LocalTime& now) { now_ = now; }
  // A stop signal comes: Ctrl-C, or another one.
  void Interrupt() { Signal(StopSignal::kInterrupt); }
  void Signal(StopSignal signal) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (pending_signal_ == StopSignal::kNone) pending_signal_ = signal;
  }
  // Whether the terminal echoes a typed Ctrl-C itself (when it is one).
  void set_echoes_control_characters(bool echoes) { echoes_control_ = echoes; }
  // Makes Link and LinkAnonymous answer EPERM, as on a file system without
  // links.
  void set_links_supported(bool supported) { links_supported_ = supported; }
  // Makes CreateAnonymous answer EOPNOTSUPP.
  void set_anonymous_files_supported(bool supported) { anonymous_supported_ = supported; }
  // Makes RenameNoReplace answer EOPNOTSUPP.
  void set_rename_supported(bool supported) { rename_supported_ = supported; }
  // Makes SyncFileSystem answer ENOSYS.
  void set_file_system_sync_supported(bool supported) { file_system_sync_ = supported; }
  // The process identifier of the fake process.
  static constexpr std::uint32_t kProcessId = 4242;

  // Platform. The primitives are as raw as a real system's: nothing refuses
  // to write or remove a read-only file, and a directory opens for reading,
  // so tests show that the rules above keep them.
  int Open(const std::string& path, OpenMode mode, int* error) override;
  long Read(int handle, char* data, std::size_t size, int* error) override;
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override;
  long Write(int handle, const char* data, std::size_t size, int* error) override;
  bool Truncate(int handle, std::int64_t length, int* error) override;
  bool Sync(int handle, int* error) override;
  bool Close(int handle, int* error) override;
  bool StatHandle(int handle, FileStatus* status, int* error) override;
  bool Stat(const std::string& path, FileStatus* status, int* error) override;
  bool Remove(const std::string& path, int* error) override;
  bool Link(const std::string& existing, const std::string& name, int* error) override;
  bool SyncDirectory(const std::string& path, int* error) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names, int* error) override;
  int CreateAnonymous(const std::string& directory, int* error) override;
  bool LinkAnonymous(int handle, const std::string& name, int* error) override;
  bool CheckRemovable(const std::string& path, int* error) override;
  bool MakeDirectory(const std::string& path, int* error) override;
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override;
  bool SyncFileSystem(int handle, int* error) override;
  // A lock is held by its handle: a second LockDirectory of the same
  // directory fails with EWOULDBLOCK until the first handle is closed.
  int LockDirectory(const std::string& path, int* error) override;
  std::uint32_t ProcessId() override { return kProcessId; }
  void WriteConsole(std::string_view bytes) override {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    console_.append(bytes);
  }
  ConsoleInfo DescribeConsole() override {
    return ConsoleInfo{terminal_, utf8_, terminal_ ? console_width_ : 0,
                       terminal_ && echoes_control_};
  }
  LocalTime Now() override { return now_; }
  StopSignal TakeStopSignal() override;

 private:
  struct Node {
    bool is_directory = false;
    FileKind special = FileKind::kRegular;  // what a node that is no directory is
    bool read_only = false;
    std::string bytes;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
  };
  struct Handle {
    std::string path;  // the directory, for an anonymous file or a lock
    std::size_t position = 0;
    bool anonymous = false;  // its node is in anonymous_
    bool lock = false;       // holds the lock of `path`
  };

  static std::string Normal(const std::string& path);
  static std::string Parent(const std::string& path);
  bool ParentIsDirectory(const std::string& path) const;
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  // The file open as `handle`: anonymous, or the node of its path (nullptr
  // when that name is gone).
  Node* NodeOf(int handle);
  Node& Create(const std::string& path);
  bool StatusOf(const Node* node, FileStatus* status, int* error) const;
  // Whether `name` may be given to a file: free, in an existing directory.
  bool MayName(const std::string& name, int* error) const;

  mutable std::recursive_mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<std::string> order_;  // paths in the order they were made
  std::map<int, Handle> files_;
  std::map<std::string, int> stat_errors_;
  std::map<std::string, int> removal_errors_;  // by directory
  std::vector<std::string> files_read_;
  std::vector<std::string> files_created_;
  std::vector<std::string> files_linked_;
  std::vector<std::string> files_renamed_;
  std::vector<std::string> files_removed_;
  std::map<int, Node> anonymous_;    // by handle
  std::vector<std::string> locked_;  // directories whose lock is held
  int next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 1;
  std::string stdin_;
  std::size_t stdin_position_ = 0;
  std::string stdout_;
  std::string console_;
  bool terminal_ = false;
  bool utf8_ = false;
  int console_width_ = 80;
  StopSignal pending_signal_ = StopSignal::kNone;
  bool echoes_control_ = false;
  bool links_supported_ = true;
  bool anonymous_supported_ = true;
  bool rename_supported_ = true;
  bool file_system_sync_ = true;
  LocalTime now_ = kTestTime;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_
