// The real file system for whole-run tests, confined to a scratch directory
// made for each instance and removed with it: a wrapper that roots every
// path there (the current directory is its "cwd" folder, an absolute path
// lies under the scratch directory itself), with the in-memory platform's
// console, standard streams and clock, so that a run on disk can be checked
// byte for byte as one in memory is.
#ifndef MAILSIFT_SUPPORT_TESTING_SCRATCH_PLATFORM_H_
#define MAILSIFT_SUPPORT_TESTING_SCRATCH_PLATFORM_H_

#include <map>
#include <string>
#include <vector>

#include "support/testing/platform_wrapper.h"

namespace mailsift {

class ScratchPlatform final : public PlatformWrapper {
 public:
  // `real` is the system's platform and must outlive this.
  explicit ScratchPlatform(Platform& real);
  ~ScratchPlatform() override;
  ScratchPlatform(const ScratchPlatform&) = delete;
  ScratchPlatform& operator=(const ScratchPlatform&) = delete;

  // Building and looking at the files, by the paths the program uses, as on
  // the in-memory platform.
  void AddFile(const std::string& path, const std::string& bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;  // empty when missing
  std::map<std::string, std::string> Files() const;
  const std::string& console() const { return console_; }
  const std::string& standard_output() const { return stdout_; }

  // The path on disk that the program's `path` stands for.
  std::string Rooted(const std::string& path) const;

  int Open(const std::string& path, OpenMode mode, int* error) override;
  long Read(int handle, char* data, std::size_t size, int* error) override;
  long Write(int handle, const char* data, std::size_t size, int* error) override;
  bool Sync(int handle, int* error) override;
  bool StatHandle(int handle, FileStatus* status, int* error) override;
  bool Stat(const std::string& path, FileStatus* status, int* error) override;
  bool Remove(const std::string& path, int* error) override;
  bool CheckRemovable(const std::string& path, int* error) override;
  bool MakeDirectory(const std::string& path, int* error) override;
  bool Link(const std::string& existing, const std::string& name, int* error) override;
  bool SyncDirectory(const std::string& path, int* error) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names, int* error) override;
  int CreateAnonymous(const std::string& directory, int* error) override;
  bool LinkAnonymous(int handle, const std::string& name, int* error) override;
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override;
  bool SyncFileSystem(int handle, int* error) override;
  int LockDirectory(const std::string& path, int* error) override;
  void WriteConsole(std::string_view bytes) override { console_.append(bytes); }
  ConsoleInfo DescribeConsole() override { return ConsoleInfo{}; }
  LocalTime Now() override;
  StopSignal TakeStopSignal() override { return StopSignal::kNone; }

 private:
  std::string root_;  // stands for "/"
  std::string cwd_;   // the current directory
  std::string console_;
  std::string stdout_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TESTING_SCRATCH_PLATFORM_H_
