#include "screen/spool_scan.h"

#include <cstddef>
#include <exception>
#include <string_view>

#include "screen/batch.h"
#include "screen/spool_deletion.h"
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

// A screened spool file in its turn: its path, its name in the spool
// directory, its username and why it is screened.
struct ScreenedFile {
  const Text& path;
  const Text& name;
  const Text& username;
  bool unknown;
};

void WriteProcessingLine(const ScanSettings& settings, const ScreenedFile& file) {
  ConsoleWrite("Processing email to ");
  ConsoleWrite(file.unknown ? "unknown" : "excluded");
  ConsoleWrite(" user ");
  ConsoleWrite(file.username);
  ConsoleWrite("@");
  ConsoleWriteLine(settings.DomainName);
}

// A spool file's answer while it is open: taken back unless it comes to
// stand, and when a stop leaves it so, with the line that says the file is
// kept.
class OpenAnswer {
 public:
  OpenAnswer(BatchSink& sink, const Text& path)
      : sink_(sink), path_(path), exceptions_(std::uncaught_exceptions()) {}
  ~OpenAnswer() {
    if (closed_) return;
    sink_.TakeBack();
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      ConsoleWriteClosingLine(path_ + " not answered; kept for the next run");
    } catch (...) {
      // No memory for the line: the stop's own message follows all the same.
    }
  }
  OpenAnswer(const OpenAnswer&) = delete;
  OpenAnswer& operator=(const OpenAnswer&) = delete;

  void Settle() {
    sink_.Settle();
    closed_ = true;
  }
  void TakeBack() {
    sink_.TakeBack();
    closed_ = true;
  }

 private:
  BatchSink& sink_;
  const Text& path_;
  const int exceptions_;
  bool closed_ = false;
};

// Whether the file's claim name is taken: then it is not answered.
bool ClaimNameTaken(const ScanSettings& settings, const Text& path) {
  if (!settings.DeleteSpool ||
      LookUpName(ClaimNameOf(path), FailurePlace::kDeleteFile) == NameUse::kFree) {
    return false;
  }
  ConsoleWriteLine(path + " kept: " + ClaimNameOf(path) + " exists");
  return true;
}

// Makes sure that the answer of a file with `batches` batches can follow:
// that the file can then be deleted (or held), that notice names are free
// for it and that the notices can be flushed.
void CheckAnswerCanFollow(const ScanSettings& settings, const Text& path, std::size_t batches,
                          BatchSink& sink) {
  if (batches == 0) return;
  if (settings.DeleteSpool) CheckRemovable(path, FailurePlace::kDeleteFile);
  sink.CheckRoomFor(batches);
  if (settings.DeleteSpool && !settings.HoldFolder.empty()) {
    PrepareHoldFolder(settings.HoldFolder, settings.TestRun);
  }
}

// The line that tells where a deleted file went.
Text DeletedLine(const ScanSettings& settings, const Text& path) {
  if (settings.HoldFolder.empty()) return path + " deleted";
  return path + " held in " + settings.HoldFolder.substr(0, settings.HoldFolder.size() - 1);
}

// Deletes (or holds) the answered file; its answer stands only when it is
// gone. Once begun, the deletion is done whole and its line written before
// a stop signal is taken.
void DeleteAnswered(const ScanSettings& settings, const ScreenedFile& file,
                    const FileStatus& opened, OpenAnswer& answer) {
  const HoldStops hold;
  const Deletion deletion = DeleteAnsweredFile(file.path, file.name, opened, settings.HoldFolder);
  if (deletion == Deletion::kDeleted) {
    answer.Settle();
    ConsoleWriteLine(DeletedLine(settings, file.path));
    return;
  }
  answer.TakeBack();
  if (deletion == Deletion::kClaimTaken) {
    ConsoleWriteLine(file.path + " kept: " + ClaimNameOf(file.path) + " exists");
    return;
  }
  ConsoleWriteLine(file.path + " changed while it was read; kept for the next run");
  if (deletion == Deletion::kChangedAndClaimed) {
    ConsoleWriteLine(ClaimNameOf(file.path) + " kept: " + file.path + " exists");
  }
}

// Answers one screened spool file, read into `content`, and (unless kept)
// deletes it: whole, or not at all. A test run answers and deletes nothing
// but makes every check.
void AnswerSpoolFile(const ScanSettings& settings, const ScreenedFile& file,
                     const SpoolContent& content, BatchSink& sink) {
  WriteProcessingLine(settings, file);
  if (ClaimNameTaken(settings, file.path)) return;
  CheckAnswerCanFollow(settings, file.path, content.batches.Size(), sink);
  OpenAnswer answer(sink, file.path);
  sink.AnswerBatches(content.batches, file.username);
  if (!settings.DeleteSpool || settings.TestRun) {
    answer.Settle();
    return;
  }
  sink.MakeDurable();
  DeleteAnswered(settings, file, content.opened, answer);
}

}  // namespace

void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters) {
  const ScreenedNames names{settings, except_names, known_names};
  if (!settings.TestRun) RecoverClaimedFiles(settings.SpoolDir);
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
    AnswerSpoolFile(settings, ScreenedFile{path, entry.name, username, unknown}, content, sink);
  }
  ConsoleWriteLine();
}

}  // namespace mailsift
