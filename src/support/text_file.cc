#include "support/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "support/byte_scan.h"
#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFileMark = '\x1a';
constexpr std::size_t kEndMarkWindow = 128;

// The system copies into a buffer on a page boundary several times faster
// than into one that is not.
constexpr std::size_t kBufferAlignment = 4096;

}  // namespace

void TextFile::AlignedDelete::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kBufferAlignment});
}

std::unique_ptr<char[], TextFile::AlignedDelete> TextFile::BufferOf(std::size_t size) {
  return std::unique_ptr<char[], AlignedDelete>(
      static_cast<char*>(::operator new[](size, std::align_val_t{kBufferAlignment})));
}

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
    buffer_ = BufferOf(buffer_size);
    buffer_size_ = buffer_size;
  }
  position_ = 0;
  fill_ = 0;
  data_ended_ = false;
  whole_writes_ = false;
  written_end_ = 0;
  read_offset_ = 0;
}

FileStatus TextFile::OpenHandle(const Text& name, OpenMode mode, FailurePlace place) {
  FileStatus status;
  int error = 0;
  if (name.empty()) {
    standard_stream_ = true;
    handle_ = mode == OpenMode::kRead ? kStandardInput : kStandardOutput;
    // A stream that cannot be looked at is taken as neither file nor device.
    if (!CurrentPlatform().StatHandle(handle_, &status, &error)) status = FileStatus{};
  } else {
    standard_stream_ = false;
    handle_ = OpenFile(path_, mode, &status, &error);
    if (handle_ < 0) {
      state_ = State::kClosed;
      Fail(error, place);
    }
  }
  pass_on_each_write_ = status.kind == FileKind::kCharacterDevice;
  return status;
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
  FileStatus status;
  int error = 0;
  const int handle = OpenFile(path_, OpenMode::kCreateExclusive, &status, &error);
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
  ApplyEndOfFileMark(OpenHandle(name, name.empty() ? OpenMode::kCreate : OpenMode::kReadWrite,
                                FailurePlace::kOpenForAppending));
}

// Cuts the file, which `status` describes as it was opened, at the first
// Ctrl-Z among its last 128 bytes, then moves the writing position to the
// end. A standard output that is not a file (or cannot be read back) is
// left as it is.
void TextFile::ApplyEndOfFileMark(const FileStatus& status) {
  Platform& platform = CurrentPlatform();
  if (standard_stream_ && status.kind != FileKind::kRegular) return;
  int error = 0;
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

// Reads the next block behind the bytes not yet read, which move to the
// front of the buffer. Everything from the first Ctrl-Z on is dropped for
// good, so the rest of the reader only has to look for line ends. False
// when no byte was added.
bool TextFile::Refill() {
  if (data_ended_) return false;
  CheckInterrupt();
  const std::size_t kept = fill_ - position_;
  if (kept > 0) std::memmove(buffer_.get(), buffer_.get() + position_, kept);
  position_ = 0;
  fill_ = kept;
  // Read up to a page boundary of the file, so that the reads after this one
  // start on a page of the file as they start on a page of the buffer.
  std::size_t wanted = buffer_size_ - kept;
  const auto past_page =
      static_cast<std::size_t>(read_offset_ + static_cast<std::int64_t>(wanted)) % kBufferAlignment;
  if (wanted > past_page + kBufferAlignment) wanted -= past_page;
  int error = 0;
  const long got = CurrentPlatform().Read(handle_, buffer_.get() + kept, wanted, &error);
  if (got < 0) Fail(error, FailurePlace::kReadLine);
  read_offset_ += got;
  std::size_t added = static_cast<std::size_t>(got);
  if (added == 0) data_ended_ = true;
  if (const void* mark = std::memchr(buffer_.get() + kept, kEndOfFileMark, added)) {
    added = static_cast<std::size_t>(static_cast<const char*>(mark) - (buffer_.get() + kept));
    data_ended_ = true;
  }
  fill_ = kept + added;
  return added > 0;
}

bool TextFile::SkipToLineStartingWith(std::string_view prefix) {
  if (state_ != State::kReading) FailRun(kFailureNotOpenForInput, FailurePlace::kReadLine);
  if (buffer_size_ < prefix.size()) {
    // The start of a line must fit in the buffer to be compared; the bytes
    // not yet read move into a larger one.
    auto larger = BufferOf(prefix.size());
    std::memcpy(larger.get(), buffer_.get() + position_, fill_ - position_);
    fill_ -= position_;
    position_ = 0;
    buffer_ = std::move(larger);
    buffer_size_ = prefix.size();
  }
  for (;;) {
    // At the start of a line.
    while (fill_ - position_ < prefix.size() && Refill()) {
    }
    if (position_ == fill_) return false;
    if (BeginsWithUpper(std::string_view(buffer_.get() + position_, fill_ - position_), prefix)) {
      return true;
    }
    // Within a line: on to the next line end that a match may follow.
    char end = 0;
    for (;;) {
      const std::size_t at =
          FindLikelyLineStart(buffer_.get() + position_, fill_ - position_, prefix.front());
      if (at < fill_ - position_) {
        end = buffer_[position_ + at];
        position_ += at + 1;
        break;
      }
      position_ = fill_;
      if (!Refill()) return false;
    }
    if (end == kCarriageReturn) ConsumeLineFeed();
  }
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
    if (position_ == fill_ && !Refill()) return;  // the end: no line end to consume
    const char* start = buffer_.get() + position_;
    const std::size_t available = fill_ - position_;
    const std::size_t length = FindLineEnd(start, available);
    if (line->size() < kMaxTextLength) {
      line->append(start, std::min(length, kMaxTextLength - line->size()));
    }
    if (length == available) {
      position_ = fill_;
      continue;
    }
    position_ += length + 1;
    if (start[length] == kCarriageReturn) ConsumeLineFeed();
    return;
  }
}

// After a CR, one LF belongs to the same line end; it may lie in the next
// block.
void TextFile::ConsumeLineFeed() {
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
  if (!RemoveFile(path_, &error)) Fail(error, FailurePlace::kDeleteFile);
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
