#include "screen/spool_scan.h"

#include "notice/ndn_writer.h"
#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSpoolPattern = "*.";

// Whether the file now at `path` is another one, or has grown or been
// written, since `opened` was taken: the gateway may have added a message
// that was never read. Such a file stays for the next run, as does one that
// cannot be looked at.
bool ChangedSince(const FileStatus& opened, const Text& path) {
  FileStatus now;
  int error = 0;
  if (!CurrentPlatform().Stat(NativePath(path), &now, &error)) return true;
  return now.device != opened.device || now.inode != opened.inode ||
         now.size != opened.size || now.modified_ns != opened.modified_ns;
}

// Reads, answers and (unless kept) deletes one screened spool file.
void ScreenSpoolFile(RunState& run, TextFile& spool, const Text& path, const Text& username,
                     bool unknown) {
  const FileStatus opened = spool.Status();
  BatchList batches;
  ReadSpoolMessages(spool, batches, run.Counters.MessagesRead, run.Counters.UnansweredMessages);
  ConsoleWrite("Processing email to ");
  ConsoleWrite(unknown ? "unknown" : "excluded");
  ConsoleWrite(" user ");
  ConsoleWrite(username);
  ConsoleWrite("@");
  ConsoleWriteLine(run.Config.DomainName);
  batches.Visit([&](const Batch& batch) { WriteNdn(run, batch, username); });
  batches.Release();
  spool.CloseFile();
  if (!run.Options.DeleteSpool) return;
  MakeNoticesDurable(run);
  // Looked at last, right before the deletion, so that mail added while the
  // notices went to disk is not deleted unread.
  if (ChangedSince(opened, path)) return;
  spool.DeleteFile();
  ConsoleWrite(path);
  ConsoleWriteLine(" deleted");
}

}  // namespace

void ScanSpool(RunState& run) {
  DirSearch search;
  DirEntry entry;
  TextFile spool;  // one buffer serves every spool file in turn
  const Text pattern = run.Config.SpoolDir + Text(kSpoolPattern);
  for (bool found = search.SearchDirectory(pattern, kAttrAnyEntry, &entry); found;
       found = search.NextEntry(&entry)) {
    if ((entry.attributes & kAttrDirectory) != 0) continue;
    // The name as kept names the file; upper-cased it is the username.
    const Text path = run.Config.SpoolDir + entry.name;
    CursorToRowStart();
    ConsoleWrite("scanning ");
    ConsoleWrite(path);
    ClearToRowEnd();
    ++run.Counters.FilesExamined;
    spool.OpenForReading(path, kSpoolBufferSize);
    const Text username = UpperCased(entry.name);
    const bool excluded = run.ExceptNames.Find(username).present;
    const bool unknown = run.Options.AllMode && !run.KnownNames.Find(username).present;
    if (!excluded && !unknown) {
      spool.CloseFile();
      continue;
    }
    ConsoleWriteLine();
    if (excluded) {
      ++run.Counters.ExcludedFiles;
    } else {
      ++run.Counters.UnknownFiles;
    }
    ScreenSpoolFile(run, spool, path, username, unknown);
  }
  ConsoleWriteLine();
}

}  // namespace mailsift
