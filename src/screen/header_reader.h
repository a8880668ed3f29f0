// Reads the messages of a screened spool file: keeps each header, picks its
// return address and gathers the messages into batches. Bodies are skipped.
#ifndef MAILSIFT_SCREEN_HEADER_READER_H_
#define MAILSIFT_SCREEN_HEADER_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "screen/batch.h"
#include "support/text_file.h"

namespace mailsift {

// The address part of a header line: the text between its first "<" and the
// first ">" when that stands behind it, else the line less its first word.
Text ExtractAddress(const Text& line);

// Reads `spool` from its start to its end and adds one batch per distinct
// return address to `batches`. Adds the number of messages read to
// `messages_read`. A header that the end of the file cuts ends there, and
// an envelope line that ends the file is a message of that line alone.
// A message is answered by no batch when its return address is empty or
// mail software wrote it: its envelope address is empty, "<>" or the mailer
// daemon's, its header has "Return-Path: <>", an Auto-Submitted value other
// than "no..." or a Content-Type of "multipart/report...", or its return
// address is the mailer daemon's. Those are added to `messages_unanswered`
// as well; a later message from the same address makes the batch.
void ReadSpoolMessages(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                       std::uint32_t& messages_unanswered);

// The batches that the parts of one spool file, read at once on several
// threads, make between them: for each return address (a to z folded) the
// batch of the first part that has one, so that no more than about one
// batch per address is held at a time. Safe from any thread.
class SharedBatches {
 public:
  // Whether a batch that part number `part` (parts are numbered in file
  // order) makes for the address `key`, upper-cased, would be kept now.
  bool Wants(const Text& key, std::size_t part);

  // Keeps `batch` for `key` unless a part before `part` has one for it; a
  // batch of a later part gives way.
  void Offer(const Text& key, std::size_t part, std::unique_ptr<Batch> batch);

  // Moves the batches of the parts up to `last_part` into `batches`.
  void MoveInto(BatchList& batches, std::size_t last_part);

 private:
  struct Held {
    std::size_t part;
    std::unique_ptr<Batch> batch;
  };
  std::mutex mutex_;
  std::unordered_map<Text, Held> held_;
};

// A part of a spool file, read as ReadSpoolMessages reads a whole one.
struct SpoolPart {
  std::size_t index = 0;  // the parts of a file are numbered in file order
  // The part begins right after an empty line, where a body may be going
  // on, instead of at the file's start, where a header begins.
  bool starts_in_body = false;
  // Where the part's batches go; none when the file is read whole, and
  // then they go to the list the reading is given.
  SharedBatches* shared = nullptr;
};

// Reads the part that `spool` reads, to its end, as ReadSpoolMessages does.
void ReadSpoolPart(TextFile& spool, const SpoolPart& part, BatchList& batches,
                   std::uint32_t& messages_read, std::uint32_t& messages_unanswered);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_HEADER_READER_H_
