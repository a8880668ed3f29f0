#include "screen/spool_scan.h"

#include "screen/batch.h"
#include "screen/header_reader.h"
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
  ReadSpoolMessages(spool, batches, counters.MessagesRead, counters.UnansweredMessages);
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
  if (!SameFileSince(opened, path)) return;
  spool.DeleteFile();
  ConsoleWrite(path);
  ConsoleWriteLine(" deleted");
}

}  // namespace

void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters) {
  DirSearch search;
  DirEntry entry;
  TextFile spool;  // one buffer serves every spool file in turn
  const Text pattern = settings.SpoolDir + Text(kSpoolPattern);
  for (bool found = search.SearchDirectory(pattern, kAttrAnyEntry, &entry); found;
       found = search.NextEntry(&entry)) {
    if ((entry.attributes & kAttrDirectory) != 0) continue;
    // The name as kept names the file; upper-cased it is the username.
    const Text path = settings.SpoolDir + entry.name;
    CursorToRowStart();
    ConsoleWrite("scanning ");
    ConsoleWrite(path);
    ClearToRowEnd();
    ++counters.FilesExamined;
    spool.OpenForReading(path, kSpoolBufferSize);
    const Text username = UpperCased(entry.name);
    const bool excluded = except_names.Find(username).present;
    const bool unknown = settings.AllMode && !known_names.Find(username).present;
    if (!excluded && !unknown) {
      spool.CloseFile();
      continue;
    }
    ConsoleWriteLine();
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
