// A platform for the fuzz targets that holds one readable file: its reads
// copy straight from the fuzz input, with no file system to build for each
// input and no name to look up for each read, so that a run costs what the
// code under test costs even with a buffer of one byte. Everything else
// answers as an empty, read-only machine would.
#ifndef MAILSIFT_FUZZ_MEMORY_FILE_H_
#define MAILSIFT_FUZZ_MEMORY_FILE_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace mailsift::fuzz {

class MemoryFile final : public Platform {
 public:
  // Makes `bytes` the file at `path` and puts every read back to its start.
  // The bytes are not copied: they must live as long as the file is read.
  void Serve(std::string_view path, std::string_view bytes) {
    path_ = path;
    bytes_ = bytes;
    position_ = 0;
  }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    if (path != path_) return NoHandle(ENOENT, error);
    if (mode != OpenMode::kRead) return NoHandle(EROFS, error);
    position_ = 0;
    return kHandle;
  }
  long Read(int handle, char* data, std::size_t size, int* error) override {
    if (handle != kHandle) return NoHandle(EBADF, error);
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::memcpy(data, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<long>(count);
  }
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
              int* error) override {
    if (handle != kHandle || offset < 0) return NoHandle(EBADF, error);
    const std::size_t start = std::min(static_cast<std::size_t>(offset), bytes_.size());
    const std::size_t count = std::min(size, bytes_.size() - start);
    std::memcpy(data, bytes_.data() + start, count);
    return static_cast<long>(count);
  }
  long Write(int, const char*, std::size_t, int* error) override {
    return NoHandle(EBADF, error);
  }
  bool Truncate(int, std::int64_t, int* error) override { return Refuse(EBADF, error); }
  bool SeekToEnd(int, int* error) override { return Refuse(ESPIPE, error); }
  bool Sync(int, int* error) override { return Refuse(EINVAL, error); }
  bool Close(int handle, int* error) override {
    return handle == kHandle || Refuse(EBADF, error);
  }
  bool StatHandle(int handle, FileStatus* status, int* error) override {
    if (handle != kHandle) return Refuse(EBADF, error);
    *status = FileStatus{};
    status->read_only = true;
    status->size = static_cast<std::int64_t>(bytes_.size());
    return true;
  }
  bool IsRegularFile(int handle) override { return handle == kHandle; }
  bool IsCharacterDevice(int) override { return false; }
  int StandardInput() override { return kNoStream; }
  int StandardOutput() override { return kNoStream; }

  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    if (path != path_) return Refuse(ENOENT, error);
    return StatHandle(kHandle, status, error);
  }
  bool Remove(const std::string&, int* error) override { return Refuse(EROFS, error); }
  bool Link(const std::string&, const std::string&, int* error) override {
    return Refuse(EROFS, error);
  }
  bool SyncDirectory(const std::string&, int* error) override { return Refuse(EROFS, error); }
  int OpenDirectory(const std::string&, int* error) override { return NoHandle(ENOENT, error); }
  bool ReadDirectory(int, std::string*) override { return false; }
  void CloseDirectory(int) override {}

  void WriteConsole(std::string_view) override {}
  bool ConsoleIsTerminal() override { return false; }
  bool LocaleIsUtf8() override { return true; }
  LocalTime Now() override { return LocalTime{2000, 1, 1, 6, 0, 5, 9}; }
  bool TakeInterrupt() override { return false; }

 private:
  static constexpr int kHandle = 3;
  static constexpr int kNoStream = 4;  // a handle that every call refuses

  // A refused call: sets its error and gives what such a call returns.
  static bool Refuse(int code, int* error) {
    *error = code;
    return false;
  }
  static int NoHandle(int code, int* error) {
    *error = code;
    return -1;
  }

  std::string path_;
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace mailsift::fuzz

#endif  // MAILSIFT_FUZZ_MEMORY_FILE_H_
