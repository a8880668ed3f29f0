// Reads the messages of a screened spool file: keeps each header, picks its
// return address and gathers the messages into batches. Bodies are skipped.
#ifndef MAILSIFT_SCREEN_HEADER_READER_H_
#define MAILSIFT_SCREEN_HEADER_READER_H_

#include <cstdint>

#include "screen/batch.h"
#include "support/text_file.h"

namespace mailsift {

// The address part of a header line: the text between its first "<" and the
// first ">" when that stands behind it, else the line less its first word.
Text ExtractAddress(const Text& line);

// Reads `spool` from its start to its end and adds one batch per distinct
// return address to `batches`. Adds the number of messages whose header
// ended to `messages_read`. A header still open at the end is dropped.
// A message is answered by no batch when its return address is empty or
// mail software wrote it: its envelope address is empty, "<>" or the mailer
// daemon's, its header has "Return-Path: <>" or an Auto-Submitted value
// other than "no...", or its return address is the mailer daemon's. Those
// are added to `messages_unanswered` as well; a later message from the same
// address makes the batch.
void ReadSpoolMessages(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                       std::uint32_t& messages_unanswered);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_HEADER_READER_H_
