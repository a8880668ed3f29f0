// Text files written line by line, each line ending in CR LF, through a
// buffer; any failure stops the run. The empty name stands for standard
// output.
#ifndef MAILSIFT_SUPPORT_TEXT_WRITER_H_
#define MAILSIFT_SUPPORT_TEXT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "support/file_handle.h"
#include "support/text.h"

namespace mailsift {

class TextWriter {
 public:
  TextWriter() = default;
  // Closes an open file quietly, without writing out its buffer: only Close
  // and Flush put buffered bytes into the file.
  ~TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file, or empties an existing one. A read-only file or a
  // directory of that name stops the run with 5.
  void Create(const Text& name, std::size_t buffer_size);

  // Creates a file that must not exist yet. Returns false, leaving this
  // closed, when the name is taken; other failures stop the run.
  bool CreateExclusively(const Text& name, std::size_t buffer_size);

  // Opens an existing, writable file and writes on at its end, after the
  // run of Ctrl-Z bytes that may close it is cut off (standard output too,
  // when it is a regular file).
  void OpenForAppending(const Text& name, std::size_t buffer_size);

  // Adds bytes; the buffer goes to the file when full. A short write stops
  // the run with 101; a file not open with 105.
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text = {});

  // Puts what the buffer holds into the file now.
  void Flush();

  // Flushes, then asks the system to put the file on stable storage: a
  // standard output only when it is a regular file.
  void Sync();

  // How long the file is with what the buffer holds.
  std::int64_t length() const { return written_end_ + static_cast<std::int64_t>(used_); }

  // Cuts the file back to `length`, dropping what the buffer holds, where
  // it is a regular file; what went to a pipe or a terminal stays. Never
  // stops the run; false when the cut failed or could not be made.
  bool CutBackTo(std::int64_t length) noexcept;

  // Writes out the buffer and closes. Stops with 103 when not open.
  void Close();

  // Makes every write of the buffer all or nothing: after a short write the
  // file is cut back to where that write began, then the run stops with 101.
  // For files of records, such as the log, whose buffer is flushed a record
  // at a time.
  void KeepWritesWhole() { whole_writes_ = true; }

  bool is_open() const { return file_.is_open(); }
  const FileHandle& file() const { return file_; }
  const Text& name() const { return file_.name(); }

 private:
  void Prepare(std::size_t buffer_size);
  void CutEndOfFileMarks();
  void WriteBuffer();

  FileHandle file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  std::size_t used_ = 0;
  bool pass_on_each_write_ = false;  // a character device sees every write at once
  bool whole_writes_ = false;
  std::int64_t written_end_ = 0;  // where the next write of the buffer begins
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_WRITER_H_
