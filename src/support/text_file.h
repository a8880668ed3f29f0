// Text files read and written line by line; any failure stops the run.
//
// Reading: a CR, a LF or the pair CR LF ends a line (after a CR, one LF that
// follows is part of the same line end); a line keeps at most 255 bytes and
// the rest of it is skipped up to its line end; the first Ctrl-Z ends the
// file. Writing: lines end in CR LF. The
// empty name stands for standard input (reading) or standard output.
#ifndef MAILSIFT_SUPPORT_TEXT_FILE_H_
#define MAILSIFT_SUPPORT_TEXT_FILE_H_

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "support/byte_scan.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/text.h"

namespace mailsift {

inline constexpr std::size_t kDefaultBufferSize = 128;

// Told before the reader's buffer moves or takes new bytes, which ends the
// life of every line view handed out so far.
class RefillObserver {
 public:
  virtual void BeforeRefill() = 0;

 protected:
  ~RefillObserver() = default;
};

// Thrown by a reader of a part of a file (see TextFile::OpenPartOf) at its
// next refill once its work was cancelled.
struct ReadCancelled {};

class TextFile {
 public:
  TextFile() = default;
  // Closes an open file quietly, without writing out its buffer: only
  // CloseFile and FlushFile put buffered bytes into the file.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens an existing file for reading. Stops with 2, 3 or 5 (a directory)
  // as the failure demands.
  void OpenForReading(const Text& name, std::size_t buffer_size = kDefaultBufferSize);

  // As OpenForReading, but a name that is missing (a file another program
  // took away since it was listed) is no failure: returns false, leaving
  // this closed. `name` is not the empty name.
  bool OpenForReadingIfPresent(const Text& name, std::size_t buffer_size = kDefaultBufferSize);

  // Reads bytes [begin, end) of the file that `file` holds open for reading
  // (on to its end when `end` is negative) through a buffer of its own, by
  // reads at an offset; `file` is not to be read on afterwards (on some
  // systems such reads, made at once, leave its position anywhere). For
  // reading parts of a file on other threads: it never closes the file,
  // takes no stop signal (at its next refill once `cancelled` is set, it
  // throws ReadCancelled) and stops on a failure without looking for one.
  void OpenPartOf(const TextFile& file, std::int64_t begin, std::int64_t end,
                  std::size_t buffer_size, const std::atomic<bool>& cancelled);

  // Creates the file, or empties an existing one, for writing. A read-only
  // file or a directory of that name stops the run with 5.
  void CreateForWriting(const Text& name, std::size_t buffer_size = kDefaultBufferSize);

  // Creates a file that must not exist yet. Returns false, leaving this
  // closed, when the name is taken; other failures stop the run.
  bool CreateExclusively(const Text& name, std::size_t buffer_size = kDefaultBufferSize);

  // Opens an existing, writable file and writes on at its end. When a Ctrl-Z
  // stands among its last 128 bytes, the file is first cut at that Ctrl-Z.
  void OpenForAppending(const Text& name, std::size_t buffer_size = kDefaultBufferSize);

  // The next line, cut at 255 bytes; the empty text at the end of the file.
  // Stops with 104 when the file is not open for reading.
  Text ReadLine();
  void ReadLine(Text* line);

  // The next line as ReadLine gives it, seen in the read buffer: the view
  // lives until the next read, skip or end test of this file, or until the
  // observer is told of a refill, whichever comes first.
  std::string_view ReadLineView() {
    // The usual line, inline: nothing of the last line is left to pass, and
    // the line ends in its block or the next one of those whose bits are
    // found, at a CR or LF that is not the last byte read (so a LF behind a
    // CR is known). Which of the two blocks it ends in is picked without a
    // branch, since that is hard to foresee. Every other line, and a file
    // not open for reading (it holds no bits), goes the general way.
    if (pending_ == Pending::kNothing) {
      const std::size_t start = position_;
      const std::size_t offset = start - bits_base_;  // wraps around below bits_base_
      if (offset < bits_blocks_ * kBlockSize) {
        const std::size_t index = offset / kBlockSize;
        const std::uint64_t from_bit = ~std::uint64_t{0} << (offset % kBlockSize);
        const std::uint64_t stops_here = bits_[index].stops & from_bit;
        const std::uint64_t stops_next = bits_[index + 1].stops;  // none past the last block
        const bool here = stops_here != 0;
        const std::uint64_t stops = here ? stops_here : stops_next;
        const std::size_t end = bits_base_ + (index + (here ? 0 : 1)) * kBlockSize +
                                static_cast<unsigned>(std::countr_zero(stops));
        if (stops != 0 && end + 1 < fill_ && block_[end] != kEndOfFileMark) {
          const std::uint64_t before_stop = (stops & (0 - stops)) - 1;
          const std::uint64_t pairs_here = bits_[index].pairs & from_bit;
          const std::uint64_t pairs_next = bits_[index + 1].pairs;
          line_may_hold_pair_ =
              ((here ? pairs_here & before_stop : pairs_here | (pairs_next & before_stop)) != 0);
          position_ = end + 1;
          if (block_[end] == '\r' && block_[position_] == '\n') ++position_;
          return std::string_view(block_.get() + start, std::min(end - start, kMaxTextLength));
        }
      }
    }
    return ReadLineViewSlowly();
  }

  // Who is told before the buffer refills; none when null.
  void SetRefillObserver(RefillObserver* observer) { observer_ = observer; }

  // From now on each line read is marked when `second` may stand right
  // behind `first` (or its small form, for a capital letter) in it: a line
  // that holds the pair is always marked, a few others may be. The mark is
  // found while the line end is looked for, so it costs next to nothing.
  void MarkPair(char first, char second) {
    pair_first_ = first;
    pair_second_ = second;
    bits_blocks_ = 0;
  }
  bool line_may_hold_pair() const { return line_may_hold_pair_; }

  // Where the next line begins, counted from the file's start; what is left
  // of the last line read is passed first. Not for a file whose text ended.
  std::int64_t LineStartOffset();

  // Whether a Ctrl-Z ended the text (rather than the end of the data).
  bool ended_at_mark() const { return ended_at_mark_; }

  // True when no byte is left before the end or a Ctrl-Z. Consumes nothing.
  bool AtEndOfFile() {
    if (state_ == State::kReading && pending_ == Pending::kNothing && position_ < fill_ &&
        block_[position_] != kEndOfFileMark) {
      return false;  // the usual case, inline
    }
    return AtEndOfFileSlowly();
  }

  // Passes over whole lines, as ReadLine would read them, up to the first
  // line whose first bytes are `prefix` once a to z are upper-cased; stops at
  // the start of that line and returns true, or returns false at the end.
  // `prefix` is upper case and shorter than a cut line. Much faster than
  // reading the lines one by one.
  bool SkipToLineStartingWith(std::string_view prefix);

  // Adds bytes; the buffer goes to the file when full. A short write stops
  // the run with 101; a file not open for writing with 105.
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text = {});

  // Puts what the buffer holds into the file now.
  void FlushFile();

  // Flushes, then asks the system to put the file on stable storage.
  void SyncFile();

  // Writes out the buffer and closes. Stops with 103 when not open.
  void CloseFile();

  // Removes the file of this name; call it once the file is closed. A
  // missing file stops with 2, a read-only one with 5.
  void DeleteFile();

  // What the file system says of the open file.
  FileStatus Status();

  // Makes every write of the buffer all or nothing: after a short write the
  // file is cut back to where that write began, then the run stops with 101.
  // For files of records, such as the log, whose buffer is flushed a record
  // at a time.
  void KeepWritesWhole() { whole_writes_ = true; }

  bool is_open() const { return state_ != State::kClosed; }
  const Text& name() const { return name_; }

  // Called right after an open for reading, before the first read: passes
  // `bytes` when the file begins with them (a byte-order mark, say), and
  // says whether it did. `bytes` is shorter than a cut line.
  bool SkipIfStartsWith(std::string_view bytes);

 private:
  enum class State { kClosed, kReading, kWriting };

  static constexpr char kEndOfFileMark = '\x1a';
  static constexpr std::size_t kBlockSize = 64;
  // Block bits are found for this many 64-byte blocks at a time.
  static constexpr std::size_t kBitBlocks = 16;
  // Behind the buffer's area: the block bits are found for whole runs of
  // blocks, which may reach past the bytes read.
  static constexpr std::size_t kBitsReach = kBitBlocks * kBlockSize;

  // What is left of the last line read once its view was handed out.
  enum class Pending {
    kNothing,
    kLineFeedAfterCr,  // a LF may follow its CR
    kRestOfLine,       // the line was cut: the rest up to its line end
  };

  // Opens the named file, or takes the standard stream for the empty name,
  // and returns what it is.
  FileStatus OpenHandle(const Text& name, OpenMode mode, FailurePlace place);
  void Prepare(const Text& name, State state, std::size_t buffer_size);
  void ApplyEndOfFileMark(const FileStatus& status);
  void CheckReading();
  bool AtEndOfFileSlowly();
  bool Refill();
  void EndTextAt(std::size_t position);
  void FinishLine();
  void ConsumeLineFeed();
  std::size_t NextStop(std::size_t from, bool* pair);
  std::string_view ReadLineViewSlowly();
  void WriteBuffer();
  void CloseHandle();
  [[noreturn]] void Fail(int error, FailurePlace place);
  [[noreturn]] void FailOpening(int error, FailurePlace place);

  Text name_;
  std::string path_;
  State state_ = State::kClosed;
  int handle_ = -1;
  bool standard_stream_ = false;
  bool pass_on_each_write_ = false;  // a character device sees every write at once
  struct AlignedDelete {
    void operator()(char* block) const;
  };
  static std::unique_ptr<char[], AlignedDelete> BlockOf(std::size_t size);

  // Reading fills the area of buffer_size_ bytes that begins at carry_, on a
  // page boundary; the bytes of a line not yet whole move in front of it
  // first, into the carry area, so that a line is always one run of bytes.
  // Writing uses the same area. Positions count from the block's start.
  std::unique_ptr<char[], AlignedDelete> block_;
  std::size_t buffer_size_ = 0;
  std::size_t carry_ = 0;
  std::size_t position_ = 0;
  std::size_t fill_ = 0;
  Pending pending_ = Pending::kNothing;
  RefillObserver* observer_ = nullptr;
  // The bits of the kBitBlocks blocks from bits_base_, found once for all
  // the lines that end there, and a block of no bits behind the last one.
  BlockBits bits_[kBitBlocks + 1];
  std::size_t bits_base_ = 0;
  std::size_t bits_blocks_ = 0;  // how many of them hold bits; 0 when none are valid
  char pair_first_ = '\0';
  char pair_second_ = '\0';
  bool line_may_hold_pair_ = false;
  bool data_ended_ = false;  // the file's end or a Ctrl-Z has been reached
  bool ended_at_mark_ = false;
  // A reader of a part of another reader's file (OpenPartOf): where the part
  // ends (negative: at the file's end) and what cancels its work.
  bool part_of_file_ = false;
  std::int64_t part_end_ = -1;
  const std::atomic<bool>* cancelled_ = nullptr;
  bool whole_writes_ = false;
  std::int64_t written_end_ = 0;  // where the next write of the buffer begins
  std::int64_t read_offset_ = 0;  // bytes read from the file so far
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_TEXT_FILE_H_
