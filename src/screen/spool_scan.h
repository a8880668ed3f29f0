// The scan: walks the spool directory, screens each spool file and answers
// the mail of every screened one.
#ifndef MAILSIFT_SCREEN_SPOOL_SCAN_H_
#define MAILSIFT_SCREEN_SPOOL_SCAN_H_

#include "run/run_state.h"

namespace mailsift {

// Spool files are read through a buffer this large: bigger blocks than the
// gateway's 4096 bytes cost no more memory worth counting and save calls.
inline constexpr std::size_t kSpoolBufferSize = 256 * 1024;

// Examines every entry of SpoolDir without an extension, in directory order.
void ScanSpool(RunState& run);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_SCAN_H_
