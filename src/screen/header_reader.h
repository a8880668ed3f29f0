// Reads the messages of a screened spool file: keeps each header, picks its
// return address and gathers the messages into batches. Bodies are skipped.
#ifndef MAILSIFT_SCREEN_HEADER_READER_H_
#define MAILSIFT_SCREEN_HEADER_READER_H_

#include <cstdint>
#include <memory>

#include "screen/batch.h"
#include "support/line_reader.h"

namespace mailsift {

// The address part of a header line: the text between its first "<" and the
// first ">" when that stands behind it, else the line less its first word.
Text ExtractAddress(const Text& line);

// What a reading of spool messages counted.
struct MessageCounts {
  std::uint32_t read = 0;        // messages whose header ended
  std::uint32_t unanswered = 0;  // of those, the ones no batch answers

  MessageCounts& operator+=(const MessageCounts& more) {
    read += more.read;
    unanswered += more.unanswered;
    return *this;
  }
};

// Where a reading hands the batch of each return address. It asks first, so
// that a batch is made only where it is wanted: the first message with an
// address wins.
class BatchTaker {
 public:
  virtual bool Wants(const Text& address) = 0;
  virtual void Take(std::unique_ptr<Batch> batch) = 0;

 protected:
  ~BatchTaker() = default;
};

// Reads `spool` from its start to its end and adds one batch per distinct
// return address to `batches`. Counts the messages whose header ended in
// `counts`. A header that the end of the file cuts ends there, and an
// envelope line that ends the file is a message of that line alone.
// A message is answered by no batch when its return address is empty or
// mail software wrote it: its envelope address is empty, "<>" or the mailer
// daemon's, its header has "Return-Path: <>", an Auto-Submitted value other
// than "no..." or a Content-Type of "multipart/report...", or its return
// address is the mailer daemon's. Those are counted as unanswered as well; a
// later message from the same address makes the batch.
void ReadSpoolMessages(LineReader& spool, BatchList& batches, MessageCounts& counts);

// As ReadSpoolMessages, handing the batches to `taker`. A reading that
// begins right after an empty line within the file (`starts_in_body`) reads
// on there as the whole file's reading would: a body may be going on.
void ReadSpoolMessages(LineReader& spool, bool starts_in_body, BatchTaker& taker,
                       MessageCounts& counts);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_HEADER_READER_H_
