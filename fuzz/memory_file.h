// A platform for the fuzz targets that holds one readable file: its reads
// copy straight from the fuzz input, with no file system to build for each
// input and no name to look up for each read, so that a run costs what the
// code under test costs even with a buffer of one byte. Every other call
// goes to an empty in-memory platform.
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
#include "support/testing/fake_platform.h"
#include "support/testing/platform_wrapper.h"

namespace mailsift::fuzz {

class MemoryFile final : public PlatformWrapper {
 public:
  MemoryFile() : PlatformWrapper(empty_) {}

  // Makes `bytes` the file at `path` and puts every read back to its start.
  // The bytes are not copied: they must live as long as the file is read.
  void Serve(std::string_view path, std::string_view bytes) {
    path_ = path;
    bytes_ = bytes;
    position_ = 0;
  }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    if (path != path_) return PlatformWrapper::Open(path, mode, error);
    if (mode != OpenMode::kRead) return NoHandle(EROFS, error);
    position_ = 0;
    return kHandle;
  }
  long Read(int handle, char* data, std::size_t size, int* error) override {
    if (handle != kHandle) return PlatformWrapper::Read(handle, data, size, error);
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::memcpy(data, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<long>(count);
  }
  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    if (handle != kHandle || offset < 0) return NoHandle(EBADF, error);
    const std::size_t start = std::min(static_cast<std::size_t>(offset), bytes_.size());
    const std::size_t count = std::min(size, bytes_.size() - start);
    std::memcpy(data, bytes_.data() + start, count);
    return static_cast<long>(count);
  }
  bool Close(int handle, int* error) override {
    return handle == kHandle || PlatformWrapper::Close(handle, error);
  }
  bool StatHandle(int handle, FileStatus* status, int* error) override {
    if (handle != kHandle) return PlatformWrapper::StatHandle(handle, status, error);
    *status = FileStatus{};
    status->kind = FileKind::kRegular;
    status->read_only = true;
    status->size = static_cast<std::int64_t>(bytes_.size());
    return true;
  }
  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    if (path != path_) return PlatformWrapper::Stat(path, status, error);
    return StatHandle(kHandle, status, error);
  }

 private:
  static constexpr int kHandle = 1000;

  static int NoHandle(int code, int* error) {
    *error = code;
    return -1;
  }

  FakePlatform empty_;
  std::string path_;
  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace mailsift::fuzz

#endif  // MAILSIFT_FUZZ_MEMORY_FILE_H_
