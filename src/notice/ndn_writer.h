// The Non-Delivery Notices: their numbering and the writing of one notice
// file per batch into the gateway's outbound directory.
#ifndef MAILSIFT_NOTICE_NDN_WRITER_H_
#define MAILSIFT_NOTICE_NDN_WRITER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "run/run_state.h"
#include "screen/batch.h"

namespace mailsift {

inline constexpr std::int32_t kHighestNoticeNumber = 9999;

// The number of a waiting notice named `name` ("$NDN" and up to eight
// characters that convert whole to a signed 32-bit number), if it has one.
std::optional<std::int32_t> NoticeNumber(std::string_view name);

// Sets NdnSequence to one more than the highest number waiting in
// OutboundDir, or 1.
void InitNdnSequence(RunState& run);

// Writes the notice for `batch` of the spool file of `username`, announces
// it, counts it and logs it. The file is created under a free name only; a
// file left unfinished by a stop is removed.
void WriteNdn(RunState& run, const Batch& batch, const Text& username);

// Puts the notices and log records written so far on stable storage; called
// before a spool file they answer is deleted.
void MakeNoticesDurable(RunState& run);

// `text` with every control byte (codes 0 to 31 and 127) made a blank.
Text BlankControls(std::string_view text);

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NDN_WRITER_H_
