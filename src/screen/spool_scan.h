// The scan: walks the spool directory, screens each spool file and hands the
// batches of every screened one to the side that answers them.
#ifndef MAILSIFT_SCREEN_SPOOL_SCAN_H_
#define MAILSIFT_SCREEN_SPOOL_SCAN_H_

#include "screen/batch_sink.h"
#include "support/name_set.h"
#include "support/run_counters.h"
#include "support/text.h"

namespace mailsift {

// What the scan goes by.
struct ScanSettings {
  Text SpoolDir;
  Text DomainName;          // shown with each screened username
  bool AllMode = false;     // usernames not in `known_names` are screened too
  bool DeleteSpool = true;  // a screened spool file is deleted once answered
  // Where a screened file is moved instead of deleted (a directory setting);
  // empty to delete it.
  Text HoldFolder;
  // Nothing is written, renamed or deleted; every check is made all the
  // same.
  bool TestRun = false;
};

// Examines every entry of SpoolDir without an extension, in directory order:
// a file whose username is in `except_names` (or, in AllMode, not in
// `known_names`) is screened and its batches go to `sink`. Counts files,
// screened files and messages in `counters`.
void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_SCAN_H_
