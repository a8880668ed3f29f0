#include "screen/spool_scan.h"

#include <string_view>

#include "screen/batch.h"
#include "screen/spool_listing.h"
#include "screen/spool_reader.h"
#include "support/console.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

// The Internet username a spool file stands for: its name upper-cased,
// without a trailing dot ("bob." is BOB, as "BOB." names the file BOB on
// file systems that keep no trailing dot).
Text UsernameOf(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return UpperCased(name);
}

// Who is screened.
struct ScreenedNames {
  const ScanSettings& settings;
  const NameSet& except_names;
  const NameSet& known_names;

  bool Excluded(const Text& username) const { return except_names.Find(username).present; }
  bool Unknown(const Text& username) const {
    return settings.AllMode && !known_names.Find(username).present;
  }
  bool Screened(const Text& username) const { return Excluded(username) || Unknown(username); }
};

// Answers one screened spool file, read into `content`, and (unless kept)
// deletes it.
void AnswerSpoolFile(const ScanSettings& settings, const Text& path, const Text& username,
                     bool unknown, const SpoolContent& content, BatchSink& sink) {
  ConsoleWrite("Processing email to ");
  ConsoleWrite(unknown ? "unknown" : "excluded");
  ConsoleWrite(" user ");
  ConsoleWrite(username);
  ConsoleWrite("@");
  ConsoleWriteLine(settings.DomainName);
  sink.AnswerBatches(content.batches, username);
  if (!settings.DeleteSpool) return;
  sink.MakeDurable();
  // Looked at last, right before the deletion, so that mail the gateway
  // added while the answers went to disk is not deleted unread. A file that
  // cannot be looked at stays too.
  if (!SameFileSince(content.opened, path)) {
    ConsoleWrite(path);
    ConsoleWriteLine(" changed while it was read; kept for the next run");
    return;
  }
  DeleteNamedFile(path, FailurePlace::kDeleteFile);
  ConsoleWrite(path);
  ConsoleWriteLine(" deleted");
}

}  // namespace

void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters) {
  const ScreenedNames names{settings, except_names, known_names};
  SpoolListing listing(settings.SpoolDir);
  SpoolReader reader(
      listing, [&names](const DirEntry& entry) { return names.Screened(UsernameOf(entry.name)); });
  Text open_row;  // the progress row still open on the console
  DirEntry entry;
  while (listing.Next(&entry)) {
    if (!MayHoldMail(entry)) continue;
    // The name as kept names the file; the username is looked up.
    const Text path = listing.PathOf(entry);
    const Text row = "scanning " + path;
    ShowProgressRow(row);
    // A file gone since the listing (the gateway took it), or one that is no
    // longer a file, is passed over as if it had never been listed.
    if (!reader.OpenInTurn(path)) {
      ShowProgressRow(open_row);
      continue;
    }
    open_row = row;
    ++counters.FilesExamined;
    const Text username = UsernameOf(entry.name);
    const bool excluded = names.Excluded(username);
    const bool unknown = names.Unknown(username);
    if (!excluded && !unknown) {
      reader.PassOver();
      continue;
    }
    ConsoleWriteLine();
    open_row.clear();
    ++(excluded ? counters.ExcludedFiles : counters.UnknownFiles);
    SpoolContent content;
    reader.ReadInTurn(&content);
    counters.MessagesRead += content.counts.read;
    counters.UnansweredMessages += content.counts.unanswered;
    AnswerSpoolFile(settings, path, username, unknown, content, sink);
  }
  ConsoleWriteLine();
}

}  // namespace mailsift
