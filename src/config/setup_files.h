// The gateway's setup files, and the rule by which every required file is
// opened.
#ifndef MAILSIFT_CONFIG_SETUP_FILES_H_
#define MAILSIFT_CONFIG_SETUP_FILES_H_

#include "config/site_setup.h"
#include "support/file_names.h"
#include "support/line_reader.h"

namespace mailsift {

// Ends an error message with an empty line and the help hint, then stops
// with `exit_code`.
[[noreturn]] void StopAfterError(int exit_code);

// Opens `name` for reading into `input`, past a UTF-8 byte-order mark at its
// start (the required files are all setup and list files), or writes the
// missing-file message naming it exactly as passed and stops with exit
// code 2.
void OpenRequired(const Text& name, TextInput& input);

// Reads the first eight lines of SPLITM.CFG into the site settings, each
// without its trailing blanks and TABs; a line the file lacks is the empty
// text. A directory setting (lines 1 and 6) that names an existing
// directory without its separator gets "/" ("\" on Windows). Then the spool
// directory must be there: a setting that, so completed, does not end in a
// separator or names no existing directory writes the missing-directory
// message naming it as written and stops with exit code 2.
void ReadSplitmConfig(SiteConfig& config);

// Reads the first line of UUBBOUT.CFG into OutboundDir, as the spool
// directory is read from SPLITM.CFG and with the same check.
void ReadOutboundConfig(SiteConfig& config);

// Takes `lock` on the spool directory, so that one run at a time screens
// it; called right after SPLITM.CFG is read, before anything is written.
// When another run holds it, writes the bell line and the error naming
// SpoolDir as SPLITM.CFG spells it, and stops with exit code 75. A spool
// directory on a file system without locks, or one gone since it was
// checked, is not locked: the scan's listing then tells what is wrong.
void LockSpoolDirectory(const SiteConfig& config, DirectoryLock& lock);

}  // namespace mailsift

#endif  // MAILSIFT_CONFIG_SETUP_FILES_H_
