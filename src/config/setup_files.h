// The gateway's setup files, and the rule by which every required file is
// opened.
#ifndef MAILSIFT_CONFIG_SETUP_FILES_H_
#define MAILSIFT_CONFIG_SETUP_FILES_H_

#include "config/site_setup.h"
#include "support/file_names.h"
#include "support/text_file.h"

namespace mailsift {

// Ends an error message with an empty line and the help hint, then stops
// with `exit_code`.
[[noreturn]] void StopAfterError(int exit_code);

// Opens `name` for reading into `file`, or writes the missing-file message
// naming it exactly as passed and stops with exit code 2.
void OpenRequired(const Text& name, TextFile& file);

// Reads the first eight lines of SPLITM.CFG into the site settings; a line
// the file lacks is the empty text. A directory setting (lines 1 and 6)
// that names an existing directory without its separator gets "/" ("\" on Windows).
void ReadSplitmConfig(SiteConfig& config);

// Reads the first line of UUBBOUT.CFG into OutboundDir, with "/" added as
// for the directory settings of SPLITM.CFG.
void ReadOutboundConfig(SiteConfig& config);

// Takes `lock` on the spool directory, so that one run at a time screens
// it; called right after SPLITM.CFG is read, before anything is written.
// When another run holds it, writes the bell line and the error naming
// SpoolDir as SPLITM.CFG spells it, and stops with exit code 75. A spool
// directory that is missing, or on a file system without locks, is not
// locked: the scan reads a missing one as empty.
void LockSpoolDirectory(const SiteConfig& config, DirectoryLock& lock);

}  // namespace mailsift

#endif  // MAILSIFT_CONFIG_SETUP_FILES_H_
