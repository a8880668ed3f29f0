#include "screen/spool_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "screen/batch.h"
#include "screen/spool_parts.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/file_names.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/text_file.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSpoolPattern = "*.";

// Spool files are read through a buffer this large: bigger blocks than the
// gateway's 4096 bytes cost no more memory worth counting and save calls.
constexpr std::size_t kSpoolBufferSize = 1024 * 1024;

// Those opened before their turn are at most so many (they hold their
// handles until then), those read on the queue and not yet answered come to
// about so many bytes of spool file at most, and the look for them goes at
// most so many entries on.
constexpr std::size_t kMostOpenedBefore = 15;
constexpr std::int64_t kMostBytesReadTogether = std::int64_t{64} << 20;
constexpr std::size_t kMostEntriesLookedAt = 4096;

// A file opened before its turn is read on the queue, by a reader of its
// own: its own buffer goes unused.
constexpr std::size_t kOpenedBeforeBufferSize = 1;

// A screened spool file that was opened, and read on the queue, before its
// turn; the turn takes it as if it had been opened and read then, when the
// file is still as it was opened.
struct OpenedBefore {
  TextFile spool;
  FileStatus opened;  // as the file was when it was opened
  SpoolReading reading;
};

// An entry of the spool directory, with what was done before its turn.
struct Listed {
  DirEntry entry;
  std::unique_ptr<OpenedBefore> opened_before;  // none for most
};

// The matching entries of the spool directory in order, with a look at
// those still to come.
class SpoolListing {
 public:
  explicit SpoolListing(Text pattern) : pattern_(std::move(pattern)) {}

  // The next entry; false at the end.
  bool Next(Listed* item) {
    if (coming_.empty() && !ListOne()) return false;
    *item = std::move(coming_.front());
    coming_.pop_front();
    return true;
  }

  // The entry `i` places behind the one Next gave last, listed as needed;
  // null at the end.
  Listed* Coming(std::size_t i) {
    while (coming_.size() <= i) {
      if (!ListOne()) return nullptr;
    }
    return &coming_[i];
  }

 private:
  bool ListOne() {
    if (ended_) return false;
    DirEntry entry;
    const bool found =
        started_ ? search_.NextEntry(&entry) : search_.SearchDirectory(pattern_, &entry);
    started_ = true;
    ended_ = !found;
    if (found) coming_.push_back(Listed{std::move(entry), nullptr});
    return found;
  }

  Text pattern_;
  DirSearch search_;
  bool started_ = false;
  bool ended_ = false;
  std::deque<Listed> coming_;
};

// Only files hold mail: a directory, a FIFO, a device or a dangling link is
// never opened (a link to a device could be read for ever, a FIFO could
// block). A name that cannot be looked at is opened, which tells what is
// wrong with it.
bool MayHoldMail(const DirEntry& entry) {
  return entry.kind == EntryKind::kFile || entry.kind == EntryKind::kUnknown;
}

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

// Opens `path` before its turn, for reading it on the queue. Null for a file
// that is gone, cannot be opened or looked at, is no file or is large (its
// parts are read at once in its turn): its turn does all, as if nothing had
// been done before. `out_of_handles` is set when the process holds as many
// files as it may.
std::unique_ptr<OpenedBefore> OpenBefore(const Text& path, bool* out_of_handles) {
  auto before = std::make_unique<OpenedBefore>();
  try {
    if (!before->spool.OpenForReadingIfPresent(path, kOpenedBeforeBufferSize)) return nullptr;
    before->opened = before->spool.Status();
  } catch (const RunStop& stop) {
    if (!stop.is_failure) throw;  // a stop signal ends the run now
    *out_of_handles = stop.system_error == EMFILE || stop.system_error == ENFILE;
    return nullptr;
  }
  if (before->opened.kind != FileKind::kRegular ||
      before->opened.size >= 2 * PartPlan{}.share_bytes) {
    return nullptr;
  }
  return before;
}

// The screened spool files listed behind the one in its turn that are
// opened and read on the queue before their turn.
class FilesComing {
 public:
  FilesComing(SpoolListing& listing, const ScreenedNames& names)
      : listing_(listing), names_(names), most_opened_(MostOpenedBefore()) {}

  // How many files may be held open before their turn. The run itself
  // holds a few files at once (the standard streams, the log, the spool
  // directory's lock, a spool file, a notice and its directory); those
  // opened before their turn leave room for them several times over. Where
  // a held file keeps the gateway from deleting it and making it anew
  // under its name, none is opened before its turn.
  static std::size_t MostOpenedBefore() {
    if (!HeldFilesLeaveTheirNames()) return 0;
    const std::size_t limit = OpenFileLimit();
    return std::min<std::size_t>(kMostOpenedBefore, limit > 16 ? (limit - 16) / 4 : 0);
  }

  // The listing moved on to `item`.
  void Reached(const Listed& item) {
    if (examined_ > 0) --examined_;
    const OpenedBefore* const before = item.opened_before.get();
    if (before == nullptr) return;
    --opened_;
    bytes_ -= before->opened.size;
  }

  // Opens more of the screened files coming, up to the limits, and has them
  // read on `queue`.
  void TopUp(ReadQueue& queue) {
    for (; examined_ < kMostEntriesLookedAt && opened_ < most_opened_ &&
           bytes_ < kMostBytesReadTogether;
         ++examined_) {
      Listed* const coming = listing_.Coming(examined_);
      if (coming == nullptr) return;
      if (!MayHoldMail(coming->entry) || !names_.Screened(UsernameOf(coming->entry.name))) {
        continue;
      }
      bool out_of_handles = false;
      coming->opened_before =
          OpenBefore(names_.settings.SpoolDir + coming->entry.name, &out_of_handles);
      if (out_of_handles) return;  // the turns need them
      if (coming->opened_before == nullptr) continue;
      OpenedBefore& before = *coming->opened_before;
      ++opened_;
      bytes_ += before.opened.size;
      queue.Add(before.spool, before.reading);
    }
  }

 private:
  SpoolListing& listing_;
  const ScreenedNames& names_;
  const std::size_t most_opened_;
  std::size_t examined_ = 0;  // entries behind the one in its turn looked at
  std::size_t opened_ = 0;    // of those, opened and queued before their turn
  std::int64_t bytes_ = 0;    // and their bytes
};

// Reads, answers and (unless kept) deletes one screened spool file, which
// was read before its turn when `read_before` is not null.
void ScreenSpoolFile(const ScanSettings& settings, TextFile& spool, const FileStatus& opened,
                     SpoolReading* read_before, const Text& path, const Text& username,
                     bool unknown, BatchSink& sink, RunCounters& counters) {
  BatchList read_now;
  BatchList& batches = read_before != nullptr ? read_before->batches : read_now;
  if (read_before == nullptr) {
    ReadSpoolFile(spool, batches, counters.MessagesRead, counters.UnansweredMessages);
  } else {
    if (read_before->failure) {
      CheckInterrupt();  // a stop signal may be what cut the read short
      std::rethrow_exception(read_before->failure);
    }
    counters.MessagesRead += read_before->messages_read;
    counters.UnansweredMessages += read_before->messages_unanswered;
  }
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

}  // namespace

void ScanSpool(const ScanSettings& settings, const NameSet& except_names,
               const NameSet& known_names, BatchSink& sink, RunCounters& counters) {
  const ScreenedNames names{settings, except_names, known_names};
  SpoolListing listing(settings.SpoolDir + Text(kSpoolPattern));
  FilesComing coming(listing, names);
  TextFile spool;  // one buffer serves every spool file read in its turn
  Text open_row;   // the progress row still open on the console
  Listed item;
  std::unique_ptr<SpoolReading> reading_in_turn;  // of a file read on the queue in its turn
  // Made when first needed. Declared last, so that its threads end before
  // the files and readings they use go.
  std::unique_ptr<ReadQueue> queue;
  while (listing.Next(&item)) {
    coming.Reached(item);
    if (!MayHoldMail(item.entry)) continue;
    // The name as kept names the file; the username is looked up.
    const Text path = settings.SpoolDir + item.entry.name;
    const Text row = "scanning " + path;
    ShowProgressRow(row);
    if (item.opened_before != nullptr) {
      // Taken as if it were opened and read now only when the file is still
      // as it was opened; else the turn does all itself.
      queue->Wait(item.opened_before->reading);
      if (!SameFileSince(item.opened_before->opened, path)) item.opened_before.reset();
    }
    OpenedBefore* const before = item.opened_before.get();
    TextFile& file = before != nullptr ? before->spool : spool;
    // A file gone since the listing (the gateway took it), or one that is no
    // longer a file, is passed over as if it had never been listed.
    if (before == nullptr && !spool.OpenForReadingIfPresent(path, kSpoolBufferSize)) {
      ShowProgressRow(open_row);
      continue;
    }
    const FileStatus opened = before != nullptr ? before->opened : spool.Status();
    if (opened.kind != FileKind::kRegular) {
      file.CloseFile();
      ShowProgressRow(open_row);
      continue;
    }
    open_row = row;
    ++counters.FilesExamined;
    const Text username = UsernameOf(item.entry.name);
    const bool excluded = names.Excluded(username);
    const bool unknown = names.Unknown(username);
    if (!excluded && !unknown) {
      file.CloseFile();
      continue;
    }
    ConsoleWriteLine();
    open_row.clear();
    if (excluded) {
      ++counters.ExcludedFiles;
    } else {
      ++counters.UnknownFiles;
    }
    SpoolReading* reading = before != nullptr ? &before->reading : nullptr;
    if (before == nullptr && opened.size >= kReadTogetherFrom &&
        opened.size < 2 * PartPlan{}.share_bytes && ReadingThreads() >= 2) {
      if (queue == nullptr) queue = std::make_unique<ReadQueue>();
      reading_in_turn = std::make_unique<SpoolReading>();
      reading = reading_in_turn.get();
      queue->Add(spool, *reading);
    }
    if (reading != nullptr) {
      coming.TopUp(*queue);
      queue->Wait(*reading);
    }
    ScreenSpoolFile(settings, file, opened, reading, path, username, unknown, sink, counters);
  }
  ConsoleWriteLine();
}

}  // namespace mailsift
