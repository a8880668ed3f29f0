// The counters of the closing summary: the scan counts files and messages,
// the notice writer the notices.
#ifndef MAILSIFT_SUPPORT_RUN_COUNTERS_H_
#define MAILSIFT_SUPPORT_RUN_COUNTERS_H_

#include <cstdint>

namespace mailsift {

// 32 bits wide, so that even a spool of millions of messages is counted
// whole in the summary.
struct RunCounters {
  std::uint32_t FilesExamined = 0;
  std::uint32_t ExcludedFiles = 0;
  std::uint32_t MessagesRead = 0;
  std::uint32_t NdnsReturned = 0;
  std::uint32_t UnknownFiles = 0;
  // Messages that no notice answers: mail software wrote them, or they have
  // no return address.
  std::uint32_t UnansweredMessages = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_RUN_COUNTERS_H_
