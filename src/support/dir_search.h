// The directory search by DOS name pattern.
#ifndef MAILSIFT_SUPPORT_DIR_SEARCH_H_
#define MAILSIFT_SUPPORT_DIR_SEARCH_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace mailsift {

// What an entry is, symbolic links followed.
enum class EntryKind {
  kFile,  // a regular file
  kDirectory,
  kOther,    // a FIFO, socket or device, or a name that leads nowhere: a
             // dangling symbolic link, or an entry gone since the listing
  kUnknown,  // cannot be looked at for any other reason (no permission, a
             // failing disk): only opening it can tell what is wrong
};

// One entry found by a search: its whole name as the file system keeps it.
struct DirEntry {
  Text name;
  EntryKind kind = EntryKind::kUnknown;
};

// Whether `name` matches the DOS name pattern `pattern` (no directory part).
// The part before the first dot and the part after it match separately; "?"
// matches one character or the end of the part, "*" the rest of the part,
// and other characters match without regard to the case of a to z. A name
// beginning with a dot, or holding a backslash, never matches.
bool MatchesNamePattern(std::string_view name, std::string_view pattern);

// A search: a directory prefix followed by a name pattern. The directory is
// listed when the search starts. A listing that fails (a missing directory,
// no read right, too many open files, a failing disk) is never taken for an
// empty directory: it stops the run with its failure number.
class DirSearch {
 public:
  // Starts the search; true with the first matching entry, false at the end.
  bool SearchDirectory(const Text& pattern, DirEntry* entry);

  // True with the next matching entry, false at the end.
  bool NextEntry(DirEntry* entry);

 private:
  bool searching_ = false;          // started, and the end not reached
  std::vector<std::string> names_;  // the listing, read from the front
  std::size_t next_ = 0;
  std::string directory_;  // with its separator, or empty for the current one
  Text name_pattern_;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_DIR_SEARCH_H_
