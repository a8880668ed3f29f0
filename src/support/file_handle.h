// A file the program holds open, opened the one way every file is: by the
// rules of support/file_access.h (no directory, nothing read-only written),
// the empty name standing for a standard stream, and a failure stopping the
// run with its failure number.
#ifndef MAILSIFT_SUPPORT_FILE_HANDLE_H_
#define MAILSIFT_SUPPORT_FILE_HANDLE_H_

#include <string>

#include "support/platform.h"
#include "support/stop.h"
#include "support/text.h"

namespace mailsift {

class FileHandle {
 public:
  FileHandle() = default;
  // Closes an open file quietly.
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens `name` in `mode`; the empty name takes standard input (kRead) or
  // standard output (any other mode). A failure stops the run at `place`,
  // with 2, 3 or 5 (a directory, a read-only file written) as it demands,
  // and leaves this closed.
  void Open(const Text& name, OpenMode mode, FailurePlace place);

  // As Open, for a name that may be gone (kRead) or taken (kCreateExclusive)
  // by now: false then, leaving this closed. `name` is not the empty name.
  bool OpenUnlessAbsent(const Text& name, OpenMode mode, FailurePlace place);

  // Closes the file; a failure stops the run (103 when it was not open).
  void Close();

  // Closes it without a word: for a file that is dropped.
  void CloseQuietly();

  // What the file was when it was opened.
  const FileStatus& status() const { return status_; }

  // Stops the run at `place` for `error`, naming this file.
  [[noreturn]] void Fail(int error, FailurePlace place) const;

  bool is_open() const { return handle_ >= 0; }
  // The platform's handle; a standard stream's for the empty name.
  int get() const { return handle_; }
  bool standard_stream() const { return standard_stream_; }
  // The name as the program spells it, and as the file system takes it.
  const Text& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  // Opens `name` and returns the errno of a failure, 0 on success.
  int TryOpen(const Text& name, OpenMode mode);

  Text name_;
  std::string path_;
  int handle_ = -1;
  bool standard_stream_ = false;
  FileStatus status_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_FILE_HANDLE_H_
