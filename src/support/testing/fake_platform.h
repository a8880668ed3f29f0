// An in-memory platform for tests: files and directories in a map, a fixed
// clock, a terminal switch, captured console and standard output, and
// failures injected at chosen operations.
#ifndef MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_
#define MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/platform.h"

namespace mailsift {

class FakePlatform final : public Platform {
 public:
  // The kinds of operation that can be made to fail or watched.
  enum class Op { kOpen, kRead, kWrite, kClose, kRemove, kSync, kTruncate, kOpenDirectory, kLink };

  FakePlatform();

  // Building the file system. Paths use "/"; the current directory is "".
  void AddFile(const std::string& path, std::string bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  void SetReadOnly(const std::string& path, bool read_only = true);
  void SetStandardInput(std::string bytes) { stdin_ = std::move(bytes); }

  // Looking at it afterwards.
  bool Exists(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;  // empty when missing
  // Every file (not directory) with its bytes.
  std::map<std::string, std::string> Files() const;
  const std::string& console() const { return console_; }
  const std::string& standard_output() const { return stdout_; }

  // The screen and clock.
  void set_terminal(bool terminal) { terminal_ = terminal; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  void set_now(const LocalTime& now) { now_ = now; }
  void Interrupt() { interrupt_pending_ = true; }

  // Fails the `occurrence`-th (from 0) later operation of kind `op` whose
  // path holds `path_part` (every path when empty) with `error`. A failing
  // write with error 0 stores half the bytes and reports that.
  void FailAt(Op op, int error, int occurrence = 0, std::string path_part = {});
  // Fails the n-th operation of any kind (counted from 0 over all kinds).
  void FailOperation(int n, int error);
  // Operations made so far, of every kind.
  int operation_count() const { return operation_count_; }
  // Called before every operation, with its kind and path.
  std::function<void(Op, const std::string&)> before_operation;

  // Platform.
  int Open(const std::string& path, OpenMode mode, int* error) override;
  long Read(int handle, char* data, std::size_t size, int* error) override;
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
              int* error) override;
  long Write(int handle, const char* data, std::size_t size, int* error) override;
  bool Truncate(int handle, std::int64_t length, int* error) override;
  bool SeekToEnd(int handle, int* error) override;
  bool Sync(int handle, int* error) override;
  bool Close(int handle, int* error) override;
  bool StatHandle(int handle, FileStatus* status, int* error) override;
  bool IsRegularFile(int handle) override;
  bool IsCharacterDevice(int handle) override;
  int StandardInput() override { return kStandardInput; }
  int StandardOutput() override { return kStandardOutput; }
  bool Stat(const std::string& path, FileStatus* status, int* error) override;
  bool Remove(const std::string& path, int* error) override;
  bool Link(const std::string& existing, const std::string& name, int* error) override;
  // Makes Link answer EPERM, as on a file system without links.
  void set_links_supported(bool supported) { links_supported_ = supported; }
  bool SyncDirectory(const std::string& path, int* error) override;
  int OpenDirectory(const std::string& path, int* error) override;
  bool ReadDirectory(int handle, std::string* name) override;
  void CloseDirectory(int handle) override;
  void WriteConsole(std::string_view bytes) override { console_.append(bytes); }
  bool ConsoleIsTerminal() override { return terminal_; }
  bool LocaleIsUtf8() override { return utf8_; }
  LocalTime Now() override { return now_; }
  bool TakeInterrupt() override;

 private:
  static constexpr int kStandardInput = 0;
  static constexpr int kStandardOutput = 1;

  struct Node {
    bool is_directory = false;
    bool read_only = false;
    std::string bytes;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
  };
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
    bool writable = false;
  };
  struct Fault {
    Op op;
    int error;
    int occurrence;
    std::string path_part;
  };

  static std::string Normal(const std::string& path);
  static std::string Parent(const std::string& path);
  bool ParentIsDirectory(const std::string& path) const;
  // Counts the operation and tells whether it is to fail, and with what.
  bool Injected(Op op, const std::string& path, int* error);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  Node& Create(const std::string& path);

  std::map<std::string, Node> nodes_;
  std::vector<std::string> order_;  // paths in the order they were made
  std::map<int, OpenFile> files_;
  std::map<int, std::vector<std::string>> listings_;
  std::vector<Fault> faults_;
  int fail_operation_ = -1;
  int fail_operation_error_ = 0;
  int operation_count_ = 0;
  int next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 1;
  std::string stdin_;
  std::size_t stdin_position_ = 0;
  std::string stdout_;
  std::string console_;
  bool terminal_ = false;
  bool utf8_ = true;
  bool interrupt_pending_ = false;
  bool links_supported_ = true;
  LocalTime now_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_FAKE_PLATFORM_H_
