/*
 * Gathers text in a buffer and passes it to the platform when more text meets a full buffer, on
 * Flush, Sync and Close, and after every WriteText to a character device. The ways of opening end
 * in Prepare, which resets the buffer state and needs the open file's status. written_end_ moves
 * on only after a complete write, so it can serve as the length to cut back to when a later write
 * fails.
 */
#include "support/text_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/line_reader.h"

namespace mailsift {

void TextWriter::Prepare(std::size_t buffer_size) {
  // At least one byte, since with a size of 0 the loop in WriteText would copy nothing and never
  // end.
  buffer_size = std::max<std::size_t>(buffer_size, 1);
  if (buffer_size_ != buffer_size) {
    buffer_ = std::make_unique<char[]>(buffer_size);
    buffer_size_ = buffer_size;
  }
  used_ = 0;
  whole_writes_ = false;
  written_end_ = 0;
  pass_on_each_write_ = file_.status().kind == FileKind::kCharacterDevice;
}

void TextWriter::Create(const Text& name, std::size_t buffer_size) {
  file_.Open(name, OpenMode::kCreate, FailurePlace::kCreateForWriting);
  Prepare(buffer_size);
}

bool TextWriter::CreateExclusively(const Text& name, std::size_t buffer_size) {
  if (!file_.OpenUnlessAbsent(name, OpenMode::kCreateExclusive, FailurePlace::kCreateNotice)) {
    return false;
  }
  Prepare(buffer_size);
  return true;
}

void TextWriter::OpenForAppending(const Text& name, std::size_t buffer_size) {
  file_.Open(name, name.empty() ? OpenMode::kCreate : OpenMode::kReadWrite,
             FailurePlace::kOpenForAppending);
  Prepare(buffer_size);
  CutEndOfFileMarks();
}

// Cuts off the run of Ctrl-Z bytes that closes the file, as it was opened,
// and goes on at the end of its text. A standard output that is no file, or
// cannot be read back or cut, is written as it is.
void TextWriter::CutEndOfFileMarks() {
  const FileStatus& status = file_.status();
  if (status.kind != FileKind::kRegular) return;
  Platform& platform = CurrentPlatform();
  int error = 0;
  std::int64_t end = 0;
  bool done = FindTextEnd(file_, &end, &error);
  // Standard output is cut only when it holds marks: its position is the
  // shell's.
  if (done && (!file_.standard_stream() || end < status.size)) {
    done = platform.Truncate(file_.get(), end, &error);
  }
  if (done) {
    written_end_ = end;
    return;
  }
  if (file_.standard_stream()) return;
  const FileHandle failed = std::move(file_);  // the file stays closed
  failed.Fail(error, FailurePlace::kOpenForAppending);
}

void TextWriter::WriteBuffer() {
  if (used_ == 0) return;
  CheckInterrupt();
  int error = 0;
  Platform& platform = CurrentPlatform();
  const long put = platform.Write(file_.get(), buffer_.get(), used_, &error);
  if (put >= 0 && static_cast<std::size_t>(put) == used_) {
    written_end_ += put;
    used_ = 0;
    return;
  }
  // Takes back a partial write: with written_end_ at 100 and 30 of 50 bytes put, the file is cut
  // to 100 again. Standard output is left out, as written_end_ may still be 0 there after
  // CutEndOfFileMarks gave up. The cut's own error is dropped so that the write's is the one
  // reported.
  if (whole_writes_ && !file_.standard_stream()) {
    int ignored = 0;
    platform.Truncate(file_.get(), written_end_, &ignored);
  }
  if (put < 0) file_.Fail(error, FailurePlace::kWriteText);
  CheckInterrupt();  // a stop signal may have cut the write short
  FailRunOnFile(kFailureDiskWrite, FailurePlace::kWriteText, file_.name(), error);
}

void TextWriter::WriteText(std::string_view text) {
  if (!file_.is_open()) FailRun(kFailureNotOpenForOutput, FailurePlace::kWriteText);
  while (!text.empty()) {
    // Emptied only when more text is waiting: an empty buffer of 4 takes a text of 10 bytes as 4,
    // 4 and 2, with two writes here and 2 bytes left over.
    if (used_ == buffer_size_) WriteBuffer();
    const std::size_t part = std::min(text.size(), buffer_size_ - used_);
    std::memcpy(buffer_.get() + used_, text.data(), part);
    used_ += part;
    text.remove_prefix(part);
  }
  if (pass_on_each_write_) WriteBuffer();
}

void TextWriter::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void TextWriter::Flush() {
  if (file_.is_open()) WriteBuffer();
}

void TextWriter::Sync() {
  Flush();
  if (!file_.is_open() || file_.status().kind != FileKind::kRegular) return;
  int error = 0;
  // EINVAL passes, as fsync gives it for a file that cannot be synced.
  if (!CurrentPlatform().Sync(file_.get(), &error) && error != EINVAL) {
    file_.Fail(error, FailurePlace::kFlushFile);
  }
}

bool TextWriter::CutBackTo(std::int64_t length) noexcept {
  // Buffered bytes are dropped first, so they are gone even when the answer is false; written_end_
  // changes only after a successful cut.
  used_ = 0;
  if (!file_.is_open() || file_.status().kind != FileKind::kRegular) return false;
  int error = 0;
  if (!CurrentPlatform().Truncate(file_.get(), length, &error)) return false;
  written_end_ = length;
  return true;
}

void TextWriter::Close() {
  if (!file_.is_open()) FailRun(kFailureFileNotOpen, FailurePlace::kCloseFile);
  WriteBuffer();
  file_.Close();
}

}  // namespace mailsift
