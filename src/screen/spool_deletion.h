// Deleting an answered spool file without a window for the gateway: the
// file is first claimed, renamed without replacing anything to a name of
// the run's own in the spool directory that no listing of spool files
// matches ("NAME.$MS"); only when the claimed file is still the one that was
// read, as it was read, is it removed, or moved into the hold folder. Mail
// the gateway adds meanwhile goes either into the claimed file, which then
// changed and goes back, or into a new file under the spool file's name,
// which the next run answers.
#ifndef MAILSIFT_SCREEN_SPOOL_DELETION_H_
#define MAILSIFT_SCREEN_SPOOL_DELETION_H_

#include "support/platform.h"
#include "support/text.h"

namespace mailsift {

// The name a spool file is claimed under: `path` and ".$MS".
Text ClaimNameOf(const Text& path);

// How the deletion of an answered spool file went.
enum class Deletion {
  kDeleted,            // removed, or moved into the hold folder
  kChanged,            // changed since it was read, or gone: kept
  kChangedAndClaimed,  // changed, and its name taken meanwhile: kept as NAME.$MS
  kClaimTaken,         // NAME.$MS was there already: not claimed, kept
};

// Deletes the spool file `path`, named `name` in its directory, if it is
// still the file that `read` was taken of when it was opened, as above; a
// changed file is renamed back without replacing anything. With a
// `hold_folder` (a directory setting) the file is moved there under its own
// name, or that name and "-2", "-3" and on where it is taken, instead of
// removed: by a rename on the same file system, else copied under a name
// of the run's own, flushed and renamed to its held name before it is
// removed. Where the file system cannot rename without replacing, nor
// link, the file is compared under its name. A failure stops the run at the
// deletion's place (the hold's for the hold folder); a file claimed by then
// is renamed back if it can be.
Deletion DeleteAnsweredFile(const Text& path, const Text& name, const FileStatus& read,
                            const Text& hold_folder);

// Makes the hold folder `hold_folder` (a directory setting in the current
// directory, whose parent is made too) unless it is there; a failure stops
// the run at the hold's place. In a test run, only looks whether it could be
// made.
void PrepareHoldFolder(const Text& hold_folder, bool test_run);

// Before the scan: each NAME.$MS in `spool_dir` (left by a run that was
// killed between a claim and its end) is renamed back to NAME when NAME is
// free, so that it is screened now; else the console says
// "SPOOLDIR/NAME.$MS kept: SPOOLDIR/NAME exists".
void RecoverClaimedFiles(const Text& spool_dir);

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_SPOOL_DELETION_H_
