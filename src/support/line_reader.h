// Reading the text of a file line by line, fast enough for spool files of
// any size.
//
// A CR, a LF or the pair CR LF ends a line (after a CR, one LF that follows
// is part of the same line end); a line keeps at most 255 bytes, and the
// rest of it is skipped up to its line end. A file's text ends before the
// run of Ctrl-Z bytes that may close it (the end-of-file mark of DOS
// editors); a Ctrl-Z with any other byte behind it is a byte like any other.
#ifndef MAILSIFT_SUPPORT_LINE_READER_H_
#define MAILSIFT_SUPPORT_LINE_READER_H_

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/byte_scan.h"
#include "support/file_handle.h"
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

// Thrown by a reader started off the run's own thread at its next refill
// once its work was cancelled.
struct ReadCancelled {};

// Where the text of the regular file `file` holds open ends: its size when
// it was opened less the run of Ctrl-Z bytes that closes it. False, *error
// set, when a read fails.
bool FindTextEnd(const FileHandle& file, std::int64_t* end, int* error);

// As FindTextEnd; a failed read stops the run.
std::int64_t TextEndOf(const FileHandle& file);

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the text of `file`, open for reading and not read yet, from its
  // start, through a buffer of `buffer_size` bytes (kept from one file to
  // the next while the size stays). A file that is no regular file (a pipe,
  // a device, standard input) is read to its end first, so that its end is
  // known. `file` stays open and must outlive the reading.
  void Start(const FileHandle& file, std::size_t buffer_size = kDefaultBufferSize);

  // Reads bytes [begin, end) of the regular file `file`, within its text
  // (`end` at most TextEndOf), by reads at an offset that leave the file's
  // position alone: for reading a file, or parts of one, on several threads.
  // On a thread other than the run's own, `cancelled` is given: the reading
  // takes no stop signal, throws ReadCancelled at its next refill once
  // `cancelled` is set, and stops on a failure without looking for one.
  void StartRange(const FileHandle& file, std::int64_t begin, std::int64_t end,
                  std::size_t buffer_size, const std::atomic<bool>* cancelled);

  // Right after a start: passes `bytes` when the text begins with them (a
  // byte-order mark) and says whether it did.
  bool SkipIfStartsWith(std::string_view bytes);

  // The next line, cut at 255 bytes; the empty text at the end of the text.
  // A reader never started stops the run with 104.
  Text ReadLine();
  void ReadLine(Text* line);

  // The next line as ReadLine gives it, seen in the read buffer: the view
  // lives until the next read, skip or end test of this reader, or until the
  // observer is told of a refill, whichever comes first.
  std::string_view ReadLineView() {
    // The usual line, inline: nothing of the last line is left to pass, and
    // the line ends in its block or the next one of those whose bits are
    // found, at a CR or LF that is not the last byte read (so a LF behind a
    // CR is known). Which of the two blocks it ends in is picked without a
    // branch, since that is hard to foresee. Every other line, and a reader
    // not started (it holds no bits), goes the general way.
    if (cursor_.pending == Pending::kNothing) {
      const std::size_t start = cursor_.position;
      const std::size_t offset = start - cursor_.bits_base;  // wraps around below bits_base
      if (offset < cursor_.bits_blocks * kBlockSize) {
        const std::size_t index = offset / kBlockSize;
        const std::uint64_t from_bit = ~std::uint64_t{0} << (offset % kBlockSize);
        const std::uint64_t stops_here = bits_[index].stops & from_bit;
        const std::uint64_t stops_next = bits_[index + 1].stops;  // none past the last block
        const bool here = stops_here != 0;
        const std::uint64_t stops = here ? stops_here : stops_next;
        const std::size_t end = cursor_.bits_base + (index + (here ? 0 : 1)) * kBlockSize +
                                static_cast<unsigned>(std::countr_zero(stops));
        if (stops != 0 && end + 1 < cursor_.fill) {
          const std::uint64_t before_stop = (stops & (0 - stops)) - 1;
          const std::uint64_t pairs_here = bits_[index].pairs & from_bit;
          const std::uint64_t pairs_next = bits_[index + 1].pairs;
          cursor_.line_may_hold_pair =
              ((here ? pairs_here & before_stop : pairs_here | (pairs_next & before_stop)) != 0);
          cursor_.position = end + 1;
          if (block_[end] == '\r' && block_[cursor_.position] == '\n') ++cursor_.position;
          return std::string_view(block_.get() + start, std::min(end - start, kMaxTextLength));
        }
      }
    }
    return ReadLineViewSlowly();
  }

  // True when no byte of the text is left. Consumes nothing.
  bool AtEndOfFile() {
    if (cursor_.pending == Pending::kNothing && cursor_.position < cursor_.fill) {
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

  // Where the next line begins, counted from the file's start; what is left
  // of the last line read is passed first.
  std::int64_t LineStartOffset();

  // Who is told before the buffer refills; none when null.
  void SetRefillObserver(RefillObserver* observer) { cursor_.observer = observer; }

  // From now on each line read is marked when `second` may stand right
  // behind `first` (or its small form, for a capital letter) in it: a line
  // that holds the pair is always marked, a few others may be. The mark is
  // found while the line end is looked for, so it costs next to nothing.
  void MarkPair(char first, char second) {
    cursor_.pair_first = first;
    cursor_.pair_second = second;
    cursor_.bits_blocks = 0;
  }
  bool line_may_hold_pair() const { return cursor_.line_may_hold_pair; }

  // The file being read; null before the first start.
  const FileHandle* file() const { return cursor_.file; }

 private:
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

  // Where one reading stands; a start begins it anew.
  struct Cursor {
    const FileHandle* file = nullptr;
    // Bytes [read_offset, text_end) of the file are still to be read: by
    // reads at an offset, or from `stream` for a file read whole first.
    std::int64_t read_offset = 0;
    std::int64_t text_end = 0;
    const std::atomic<bool>* cancelled = nullptr;  // read off the run's thread
    std::size_t position = 0;
    std::size_t fill = 0;
    Pending pending = Pending::kNothing;
    RefillObserver* observer = nullptr;
    std::size_t bits_base = 0;
    std::size_t bits_blocks = 0;  // how many of bits_ hold bits; 0 when none are valid
    char pair_first = '\0';
    char pair_second = '\0';
    bool line_may_hold_pair = false;
    bool data_ended = false;  // the end of the text has been read
  };

  void Begin(const FileHandle& file, std::size_t buffer_size);
  void ReadStreamWhole();
  void CheckReading() const;
  bool AtEndOfFileSlowly();
  bool Refill();
  long ReadInto(char* into, std::size_t wanted, int* error);
  void FinishLine();
  void ConsumeLineFeed();
  std::size_t NextStop(std::size_t from, bool* pair);
  std::string_view ReadLineViewSlowly();
  [[noreturn]] void Fail(int error, FailurePlace place) const;

  struct AlignedDelete {
    void operator()(char* block) const;
  };
  static std::unique_ptr<char[], AlignedDelete> BlockOf(std::size_t size);

  // Reading fills the area of buffer_size_ bytes that begins at the end of
  // the carry area, on a page boundary; the bytes of a line not yet whole
  // move in front of it first, into the carry area, so that a line is always
  // one run of bytes. Positions count from the block's start.
  std::unique_ptr<char[], AlignedDelete> block_;
  std::size_t buffer_size_ = 0;
  std::string stream_;  // the bytes of a file that is read whole first
  Cursor cursor_;
  // The bits of the kBitBlocks blocks from bits_base, found once for all the
  // lines that end there, and a block of no bits behind the last one.
  BlockBits bits_[kBitBlocks + 1] = {};
};

// A named text file open for reading line by line: its handle and its
// reader.
struct TextInput {
  FileHandle file;
  LineReader lines;

  // Opens `name` for reading, as FileHandle::Open does, and starts reading
  // it.
  void Open(const Text& name, std::size_t buffer_size = kDefaultBufferSize);
  void Close() { file.Close(); }
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_LINE_READER_H_
