#include "support/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_errors.h"

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFileMark = '\x1a';
constexpr std::size_t kEndMarkWindow = 128;

}  // namespace

TextFile::~TextFile() {
  if (state_ != State::kClosed) CloseHandle();
}

void TextFile::Fail(int error, FailurePlace place) { FailFileOperation(error, path_, place); }

// A failure after the handle was opened, while the open is being completed:
// the file is left closed.
void TextFile::FailOpening(int error, FailurePlace place) {
  CloseHandle();
  Fail(error, place);
}

void TextFile::Prepare(const Text& name, State state, std::size_t buffer_size) {
  name_ = name;
  path_ = NativePath(name);
  state_ = state;
  buffer_size = std::max<std::size_t>(buffer_size, 1);
  if (buffer_size_ != buffer_size) {
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    buffer_size_ = buffer_size;
  }
  position_ = 0;
  fill_ = 0;
  data_ended_ = false;
  whole_writes_ = false;
  written_end_ = 0;
}

void TextFile::OpenHandle(const Text& name, OpenMode mode, FailurePlace place) {
  Platform& platform = CurrentPlatform();
  if (name.empty()) {
    standard_stream_ = true;
    handle_ = mode == OpenMode::kRead ? platform.StandardInput() : platform.StandardOutput();
    pass_on_each_write_ = platform.IsCharacterDevice(handle_);
    return;
  }
  standard_stream_ = false;
  int error = 0;
  const int handle = platform.Open(path_, mode, &error);
  if (handle < 0) {
    state_ = State::kClosed;
    Fail(error, place);
  }
  handle_ = handle;
  pass_on_each_write_ = platform.IsCharacterDevice(handle_);
}

void TextFile::OpenForReading(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kReading, buffer_size);
  OpenHandle(name, OpenMode::kRead, FailurePlace::kOpenForReading);
}

void TextFile::CreateForWriting(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  OpenHandle(name, OpenMode::kCreate, FailurePlace::kCreateForWriting);
}

bool TextFile::CreateExclusively(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  int error = 0;
  const int handle = CurrentPlatform().Open(path_, OpenMode::kCreateExclusive, &error);
  if (handle < 0) {
    state_ = State::kClosed;
    if (error == EEXIST) return false;
    Fail(error, FailurePlace::kCreateNotice);
  }
  handle_ = handle;
  standard_stream_ = false;
  pass_on_each_write_ = false;
  return true;
}

void TextFile::OpenForAppending(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  OpenHandle(name, name.empty() ? OpenMode::kCreate : OpenMode::kReadWrite,
             FailurePlace::kOpenForAppending);
  ApplyEndOfFileMark();
}

// Cuts the file at the first Ctrl-Z among its last 128 bytes, then moves the
// writing position to the end. A standard output that is not a file (or
// cannot be read back) is left as it is.
void TextFile::ApplyEndOfFileMark() {
  Platform& platform = CurrentPlatform();
  if (standard_stream_ && !platform.IsRegularFile(handle_)) return;
  FileStatus status;
  int error = 0;
  if (!platform.StatHandle(handle_, &status, &error)) {
    if (standard_stream_) return;
    FailOpening(error, FailurePlace::kOpenForAppending);
  }
  const std::int64_t size = status.size;
  const auto window = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kEndMarkWindow)));
  char tail[kEndMarkWindow];
  const std::int64_t start = size - static_cast<std::int64_t>(window);
  const long got = platform.ReadAt(handle_, start, tail, window, &error);
  if (got < 0) {
    if (standard_stream_) return;
    FailOpening(error, FailurePlace::kOpenForAppending);
  }
  const char* mark = static_cast<const char*>(
      std::memchr(tail, kEndOfFileMark, static_cast<std::size_t>(got)));
  written_end_ = size;
  if (mark != nullptr) {
    written_end_ = start + (mark - tail);
    if (!platform.Truncate(handle_, written_end_, &error)) {
      FailOpening(error, FailurePlace::kOpenForAppending);
    }
  }
  if (!platform.SeekToEnd(handle_, &error) && !standard_stream_) {
    FailOpening(error, FailurePlace::kOpenForAppending);
  }
}

// Reads the next block. Everything from the first Ctrl-Z on is dropped for
// good, so the rest of the reader only has to look for CR.
bool TextFile::Refill() {
  if (data_ended_) return false;
  CheckInterrupt();
  int error = 0;
  const long got = CurrentPlatform().Read(handle_, buffer_.get(), buffer_size_, &error);
  if (got < 0) Fail(error, FailurePlace::kReadLine);
  position_ = 0;
  fill_ = static_cast<std::size_t>(got);
  if (fill_ == 0) {
    data_ended_ = true;
    return false;
  }
  if (const void* mark = std::memchr(buffer_.get(), kEndOfFileMark, fill_)) {
    fill_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
    data_ended_ = true;
  }
  return fill_ > 0;
}

bool TextFile::AtEndOfFile() {
  if (state_ != State::kReading) FailRun(kFailureNotOpenForInput, FailurePlace::kReadLine);
  return position_ == fill_ && !Refill();
}

Text TextFile::ReadLine() {
  Text line;
  ReadLine(&line);
  return line;
}

void TextFile::ReadLine(Text* line) {
  if (state_ != State::kReading) FailRun(kFailureNotOpenForInput, FailurePlace::kReadLine);
  line->clear();
  for (;;) {
    if (position_ == fill_ && !Refill()) return;  // the end: no CR to consume
    const char* start = buffer_.get() + position_;
    const std::size_t available = fill_ - position_;
    const auto* cr = static_cast<const char*>(std::memchr(start, kCarriageReturn, available));
    const std::size_t length = cr != nullptr ? static_cast<std::size_t>(cr - start) : available;
    if (line->size() < kMaxTextLength) {
      line->append(start, std::min(length, kMaxTextLength - line->size()));
    }
    if (cr == nullptr) {
      position_ = fill_;
      continue;
    }
    position_ += length + 1;
    break;
  }
  // The LF of a CR LF pair may lie in the next block.
  if (position_ == fill_ && !Refill()) return;
  if (buffer_[position_] == kLineFeed) ++position_;
}

void TextFile::WriteBuffer() {
  if (position_ == 0) return;
  CheckInterrupt();
  int error = 0;
  Platform& platform = CurrentPlatform();
  const long put = platform.Write(handle_, buffer_.get(), position_, &error);
  if (put >= 0 && static_cast<std::size_t>(put) == position_) {
    written_end_ += put;
    position_ = 0;
    return;
  }
  if (whole_writes_ && !standard_stream_) {
    int ignored = 0;
    platform.Truncate(handle_, written_end_, &ignored);
  }
  if (put < 0) Fail(error, FailurePlace::kWriteText);
  FailRun(kFailureDiskWrite, FailurePlace::kWriteText);
}

void TextFile::WriteText(std::string_view text) {
  if (state_ != State::kWriting) FailRun(kFailureNotOpenForOutput, FailurePlace::kWriteText);
  while (!text.empty()) {
    if (position_ == buffer_size_) WriteBuffer();
    const std::size_t part = std::min(text.size(), buffer_size_ - position_);
    std::memcpy(buffer_.get() + position_, text.data(), part);
    position_ += part;
    text.remove_prefix(part);
  }
  if (pass_on_each_write_) WriteBuffer();
}

void TextFile::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void TextFile::FlushFile() {
  if (state_ == State::kWriting) WriteBuffer();
}

void TextFile::SyncFile() {
  FlushFile();
  if (state_ == State::kClosed || standard_stream_) return;
  int error = 0;
  if (!CurrentPlatform().Sync(handle_, &error) && error != EINVAL) {
    Fail(error, FailurePlace::kFlushFile);
  }
}

void TextFile::CloseFile() {
  if (state_ == State::kClosed) FailRun(kFailureFileNotOpen, FailurePlace::kCloseFile);
  if (state_ == State::kWriting) WriteBuffer();
  CheckInterrupt();
  state_ = State::kClosed;
  if (standard_stream_) return;
  int error = 0;
  if (!CurrentPlatform().Close(handle_, &error)) Fail(error, FailurePlace::kCloseFile);
}

void TextFile::CloseHandle() {
  state_ = State::kClosed;
  if (standard_stream_) return;
  int ignored = 0;
  CurrentPlatform().Close(handle_, &ignored);
}

void TextFile::DeleteFile() {
  CheckInterrupt();
  int error = 0;
  if (!CurrentPlatform().Remove(path_, &error)) Fail(error, FailurePlace::kDeleteFile);
}

FileStatus TextFile::Status() {
  FileStatus status;
  int error = 0;
  if (!CurrentPlatform().StatHandle(handle_, &status, &error)) {
    Fail(error, FailurePlace::kReadLine);
  }
  return status;
}

}  // namespace mailsift
