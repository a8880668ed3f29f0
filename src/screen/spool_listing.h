// The spool directory's entries that may be spool files, in the order the
// directory keeps them, with a look at those still to come.
#ifndef MAILSIFT_SCREEN_SPOOL_LISTING_H_
#define MAILSIFT_SCREEN_SPOOL_LISTING_H_

#include <cstddef>
#include <deque>

#include "support/dir_search.h"
#include "support/text.h"

namespace mailsift {

class SpoolListing {
 public:
  // Lists the entries of `spool_dir` (a directory setting) whose names have
  // no extension, as the search finds them.
  explicit SpoolListing(const Text& spool_dir);
  SpoolListing(const SpoolListing&) = delete;
  SpoolListing& operator=(const SpoolListing&) = delete;

  // The next entry; false at the end.
  bool Next(DirEntry* entry);

  // How many entries Next has given: the turn of the last one is
  // `given() - 1`.
  std::size_t given() const { return given_; }

  // The name of an entry as it is opened: the directory setting and the
  // name as the file system keeps it.
  Text PathOf(const DirEntry& entry) const { return directory_ + entry.name; }

  // The entry `i` places behind the one Next gave last, listed as needed;
  // null at the end.
  const DirEntry* Coming(std::size_t i);

 private:
  bool ListOne();

  Text directory_;
  DirSearch search_;
  bool started_ = false;
  bool ended_ = false;
  std::size_t given_ = 0;
  std::deque<DirEntry> coming_;
};

// Whether an entry may hold mail: only a file does. A directory, a FIFO, a
// device or a dangling link is never opened (a link to a device could be
// read for ever, a FIFO could block). A name that cannot be looked at may:
// opening it tells what is wrong with it.
bool MayHoldMail(const DirEntry& entry);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_LISTING_H_
