#include "screen/spool_scan.h"

#include "screen/batch.h"
#include "screen/spool_parts.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/file_names.h"
#include "support/text_file.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSpoolPattern = "*.";

// Spool files are read through a buffer this large: bigger blocks than the
// gateway's 4096 bytes cost no more memory worth counting and save calls.
constexpr std::size_t kSpoolBufferSize = 1024 * 1024;

// Reads, answers and (unless kept) deletes one screened spool file.
void ScreenSpoolFile(const ScanSettings& settings, TextFile& spool, const Text& path,
                     const Text& username, bool unknown, BatchSink& sink, RunCounters& counters) {
  const FileStatus opened = spool.Status();
  BatchList batches;
  ReadSpoolFile(spool, batches, counters.MessagesRead, counters.UnansweredMessages);
  ConsoleWrite("Processing email to ");
  ConsoleWrite(unknown ? "unknown" : "excluded");
  ConsoleWrite(" user ");
  ConsoleWrite(username);
  ConsoleWrite("@");
  ConsoleWriteLine(settings.DomainName);
  sink.AnswerBatches(batches, username);
  batches.Release();
  spool.CloseFile();
  if (!settings.DeleteSpool) return;
  sink.MakeDurable();
  // Looked at last, right before the deletion, so that mail the gateway
  // added while the answers went to disk is not deleted unread. A file that
  // cannot be looked at stays too.
  if (!SameFileSince(opened, path)) {
    ConsoleWrite(path);
    ConsoleWriteLine(" changed while it was read; kept for the next run");
    return;
  }
  spool.DeleteFile();
  ConsoleWrite(path);
  ConsoleWriteLine(" deleted");
}

// The Internet username a spool file stands for: its name upper-cased,
// without a trailing dot ("bob." is BOB, as "BOB." names the file BOB on
// file systems that keep no trailing dot).
Text UsernameOf(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return UpperCased(name);
}

}  // namespace

void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters) {
  DirSearch search;
  DirEntry entry;
  TextFile spool;  // one buffer serves every spool file in turn
  const Text pattern = settings.SpoolDir + Text(kSpoolPattern);
  Text open_row;  // the progress row still open on the console
  for (bool found = search.SearchDirectory(pattern, kAttrAnyEntry, &entry); found;
       found = search.NextEntry(&entry)) {
    // Only files hold mail: a directory, a FIFO, a device or a dangling link
    // is never opened (a link to a device could be read for ever, a FIFO
    // could block). A name that cannot be looked at is opened, which tells
    // what is wrong with it.
    if (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kUnknown) continue;
    // The name as kept names the file; the username is looked up.
    const Text path = settings.SpoolDir + entry.name;
    const Text row = "scanning " + path;
    ShowProgressRow(row);
    // A file gone since the listing (the gateway took it), or one that is no
    // longer a file, is passed over as if it had never been listed.
    if (!spool.OpenForReadingIfPresent(path, kSpoolBufferSize)) {
      ShowProgressRow(open_row);
      continue;
    }
    if (spool.Status().kind != FileKind::kRegular) {
      spool.CloseFile();
      ShowProgressRow(open_row);
      continue;
    }
    open_row = row;
    ++counters.FilesExamined;
    const Text username = UsernameOf(entry.name);
    const bool excluded = except_names.Find(username).present;
    const bool unknown = settings.AllMode && !known_names.Find(username).present;
    if (!excluded && !unknown) {
      spool.CloseFile();
      continue;
    }
    ConsoleWriteLine();
    open_row.clear();
    if (excluded) {
      ++counters.ExcludedFiles;
    } else {
      ++counters.UnknownFiles;
    }
    ScreenSpoolFile(settings, spool, path, username, unknown, sink, counters);
  }
  ConsoleWriteLine();
}

}  // namespace mailsift
