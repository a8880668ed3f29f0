#include "support/line_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "support/byte_scan.h"
#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_errors.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFileMark = '\x1a';

// The system copies into a buffer on a page boundary much faster than into
// one that is not.
constexpr std::size_t kPageSize = 4096;

// In front of the area that reads fill: room for the start of a line that
// the next read completes (less than one cut line) and for the prefix a
// skip compares. One page, so that the area after it starts on a page too.
constexpr std::size_t kCarryArea = kPageSize;
static_assert(kCarryArea > kMaxTextLength);

// How much of a file's end is read at a time to find where its text ends.
constexpr std::size_t kTailBlock = 4096;

// Whether the text of `file` is read at offsets up to the end its size
// tells. A file of no size may still hold bytes (as the system's own files
// under /proc do), and a stream tells no size: those are read to their end
// first.
bool ReadsAtOffsets(const FileHandle& file) {
  return file.status().kind == FileKind::kRegular && !file.standard_stream() &&
         file.status().size > 0;
}

}  // namespace

bool FindTextEnd(const FileHandle& file, std::int64_t* end, int* error) {
  Platform& platform = CurrentPlatform();
  char tail[kTailBlock];
  std::int64_t text_end = file.status().size;
  // The closing run is read back from the end, a block at a time.
  while (text_end > 0) {
    const std::int64_t start = std::max<std::int64_t>(0, text_end - std::int64_t{kTailBlock});
    const auto wanted = static_cast<std::size_t>(text_end - start);
    const long got = platform.ReadAt(file.get(), start, tail, wanted, error);
    if (got < 0) return false;
    // Fewer bytes when the file was cut since it was opened.
    auto kept = static_cast<std::size_t>(got);
    while (kept > 0 && tail[kept - 1] == kEndOfFileMark) --kept;
    if (kept > 0) {
      *end = start + static_cast<std::int64_t>(kept);
      return true;
    }
    text_end = start;
  }
  *end = 0;
  return true;
}

std::int64_t TextEndOf(const FileHandle& file) {
  std::int64_t end = 0;
  int error = 0;
  if (!FindTextEnd(file, &end, &error)) file.Fail(error, FailurePlace::kReadLine);
  return end;
}

void LineReader::AlignedDelete::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kPageSize});
}

std::unique_ptr<char[], LineReader::AlignedDelete> LineReader::BlockOf(std::size_t size) {
  auto block = std::unique_ptr<char[], AlignedDelete>(
      static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
  // Bytes past the data that a mask reads are masked off, but they are read:
  // they hold zeros, not whatever the allocator left.
  std::memset(block.get(), 0, size);
  return block;
}

void LineReader::Fail(int error, FailurePlace place) const {
  if (cursor_.cancelled != nullptr) {
    FailFileOperationOffThread(error, cursor_.file->name(), place);
  }
  cursor_.file->Fail(error, place);
}

// A new reading of `file`, with the buffer made anew only when its size
// changes.
void LineReader::Begin(const FileHandle& file, std::size_t buffer_size) {
  buffer_size = std::max<std::size_t>(buffer_size, 1);
  if (buffer_size_ != buffer_size) {
    block_ = BlockOf(kCarryArea + buffer_size + kBitsReach);
    buffer_size_ = buffer_size;
  }
  stream_.clear();
  cursor_ = Cursor{};
  cursor_.file = &file;
  cursor_.position = kCarryArea;
  cursor_.fill = kCarryArea;
}

void LineReader::Start(const FileHandle& file, std::size_t buffer_size) {
  Begin(file, buffer_size);
  if (ReadsAtOffsets(file)) {
    cursor_.text_end = TextEndOf(file);
  } else {
    ReadStreamWhole();
  }
}

void LineReader::StartRange(const FileHandle& file, std::int64_t begin, std::int64_t end,
                            std::size_t buffer_size, const std::atomic<bool>* cancelled) {
  Begin(file, buffer_size);
  cursor_.read_offset = begin;
  cursor_.text_end = end;
  cursor_.cancelled = cancelled;
}

// A stream's end is known only once it is read to it, so it is read whole
// into memory; its text is what comes before a closing run of Ctrl-Z bytes.
void LineReader::ReadStreamWhole() {
  Platform& platform = CurrentPlatform();
  std::size_t kept = 0;
  for (;;) {
    CheckInterrupt();
    stream_.resize(kept + kPageSize);
    int error = 0;
    const long got = platform.Read(cursor_.file->get(), stream_.data() + kept, kPageSize, &error);
    if (got < 0) Fail(error, FailurePlace::kReadLine);
    if (got == 0) break;
    kept += static_cast<std::size_t>(got);
  }
  while (kept > 0 && stream_[kept - 1] == kEndOfFileMark) --kept;
  stream_.resize(kept);
  cursor_.text_end = static_cast<std::int64_t>(kept);
}

bool LineReader::SkipIfStartsWith(std::string_view bytes) {
  CheckReading();
  while (cursor_.fill - cursor_.position < bytes.size() && Refill()) {
  }
  const std::string_view here(block_.get() + cursor_.position, cursor_.fill - cursor_.position);
  if (here.substr(0, bytes.size()) != bytes) return false;
  cursor_.position += bytes.size();
  cursor_.bits_blocks = 0;
  return true;
}

void LineReader::CheckReading() const {
  if (cursor_.file == nullptr) FailRun(kFailureNotOpenForInput, FailurePlace::kReadLine);
}

long LineReader::ReadInto(char* into, std::size_t wanted, int* error) {
  if (!ReadsAtOffsets(*cursor_.file)) {
    const auto offset = static_cast<std::size_t>(cursor_.read_offset);
    std::memcpy(into, stream_.data() + offset, wanted);
    return static_cast<long>(wanted);
  }
  return CurrentPlatform().ReadAt(cursor_.file->get(), cursor_.read_offset, into, wanted, error);
}

// Reads the next block behind the bytes not yet read, which move in front of
// the area the block fills. False when no byte was added.
bool LineReader::Refill() {
  if (cursor_.data_ended) return false;
  if (cursor_.cancelled == nullptr) {
    CheckInterrupt();
  } else if (cursor_.cancelled->load(std::memory_order_relaxed)) {
    throw ReadCancelled{};
  }
  if (cursor_.observer != nullptr) cursor_.observer->BeforeRefill();
  const std::size_t kept = cursor_.fill - cursor_.position;  // never more than the carry area
  std::memmove(block_.get() + kCarryArea - kept, block_.get() + cursor_.position, kept);
  cursor_.position = kCarryArea - kept;
  cursor_.fill = kCarryArea;
  cursor_.bits_blocks = 0;
  // Read up to a page boundary of the file after a short read, so that the
  // reads after this one start on a page of the file as they start on a
  // page of the buffer.
  std::size_t wanted = buffer_size_;
  const auto past_page = static_cast<std::size_t>(cursor_.read_offset) % kPageSize;
  if (wanted > past_page + kPageSize) wanted -= past_page;
  wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(wanted),
                                                           cursor_.text_end - cursor_.read_offset));
  int error = 0;
  long got = 0;  // nothing is left once the text's end is read
  if (wanted > 0) got = ReadInto(block_.get() + kCarryArea, wanted, &error);
  if (got < 0) Fail(error, FailurePlace::kReadLine);
  cursor_.read_offset += got;
  if (got == 0) cursor_.data_ended = true;
  cursor_.fill = kCarryArea + static_cast<std::size_t>(got);
  return got > 0;
}

// The position of the first line end (CR or LF) in [from, fill), or fill.
// Sets *pair when a marked pair may stand in [from, that line end). The
// bits of a run of blocks serve every line that ends there.
std::size_t LineReader::NextStop(std::size_t from, bool* pair) {
  std::size_t base = from & ~(kBlockSize - 1);
  std::uint64_t from_bit = ~std::uint64_t{0} << (from - base);
  for (;;) {
    // Below bits_base the difference wraps around to a large number.
    std::size_t index = (base - cursor_.bits_base) / kBlockSize;
    if (index >= cursor_.bits_blocks) {
      cursor_.bits_base = base;
      index = 0;
      // Only the blocks that hold bytes read: a small buffer does not pay
      // for a whole run of blocks at each refill.
      cursor_.bits_blocks = std::clamp<std::size_t>(
          (cursor_.fill - base + kBlockSize - 1) / kBlockSize, 1, kBitBlocks);
      ScanBlocks(block_.get() + base, cursor_.bits_blocks, cursor_.pair_first, cursor_.pair_second,
                 bits_);
      bits_[cursor_.bits_blocks] = BlockBits{0, 0};
    }
    const BlockBits& bits = bits_[index];
    const std::uint64_t stops = bits.stops & from_bit;
    if (stops != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(stops));
      const std::uint64_t before = at == 0 ? 0 : ~std::uint64_t{0} >> (64 - at);
      if ((bits.pairs & from_bit & before) != 0) *pair = true;
      return std::min(base + at, cursor_.fill);
    }
    if ((bits.pairs & from_bit) != 0) *pair = true;
    base += kBlockSize;
    if (base >= cursor_.fill) return cursor_.fill;
    from_bit = ~std::uint64_t{0};
  }
}

// After a CR, one LF belongs to the same line end; it may lie in the next
// block.
void LineReader::ConsumeLineFeed() {
  if (cursor_.position == cursor_.fill && !Refill()) return;
  if (block_[cursor_.position] == kLineFeed) ++cursor_.position;
}

// Passes what is left of the last line read, so that the position is at
// the start of the next one.
void LineReader::FinishLine() {
  const Pending pending = cursor_.pending;
  cursor_.pending = Pending::kNothing;
  if (pending == Pending::kRestOfLine) {
    bool ignored = false;
    for (;;) {
      const std::size_t end = NextStop(cursor_.position, &ignored);
      if (end < cursor_.fill) {
        cursor_.position = end + 1;
        if (block_[end] == kCarriageReturn) ConsumeLineFeed();
        return;
      }
      cursor_.position = cursor_.fill;
      if (!Refill()) return;
    }
  }
  if (pending == Pending::kLineFeedAfterCr) ConsumeLineFeed();
}

std::string_view LineReader::ReadLineViewSlowly() {
  CheckReading();
  if (cursor_.pending != Pending::kNothing) FinishLine();
  cursor_.line_may_hold_pair = false;
  if (cursor_.position == cursor_.fill && !Refill()) return {};
  std::size_t scan = cursor_.position;  // bytes before it hold no line end
  for (;;) {
    const std::size_t end = NextStop(scan, &cursor_.line_may_hold_pair);
    const char* start = block_.get() + cursor_.position;
    if (end < cursor_.fill) {
      const std::size_t length = std::min(end - cursor_.position, kMaxTextLength);
      cursor_.position = end + 1;
      if (block_[end] == kCarriageReturn) {
        if (cursor_.position == cursor_.fill) {
          cursor_.pending = Pending::kLineFeedAfterCr;  // it may open the next block
        } else if (block_[cursor_.position] == kLineFeed) {
          ++cursor_.position;
        }
      }
      return std::string_view(start, length);
    }
    if (cursor_.fill - cursor_.position >= kMaxTextLength) {
      // Cut; the view stays valid, since the skip waits for the next call.
      cursor_.pending = Pending::kRestOfLine;
      cursor_.position = cursor_.fill;
      return std::string_view(start, kMaxTextLength);
    }
    const std::size_t have = cursor_.fill - cursor_.position;
    if (!Refill()) {  // the line ends with the text
      const std::size_t line_start = cursor_.position;
      cursor_.position = cursor_.fill;
      return std::string_view(block_.get() + line_start, have);
    }
    scan = cursor_.position + have;
  }
}

Text LineReader::ReadLine() {
  Text line;
  ReadLine(&line);
  return line;
}

void LineReader::ReadLine(Text* line) { line->assign(ReadLineView()); }

std::int64_t LineReader::LineStartOffset() {
  CheckReading();
  if (cursor_.pending != Pending::kNothing) FinishLine();
  return cursor_.read_offset - static_cast<std::int64_t>(cursor_.fill - cursor_.position);
}

bool LineReader::AtEndOfFileSlowly() {
  CheckReading();
  if (cursor_.pending != Pending::kNothing) FinishLine();
  return cursor_.position == cursor_.fill && !Refill();
}

bool LineReader::SkipToLineStartingWith(std::string_view prefix) {
  CheckReading();
  if (cursor_.pending != Pending::kNothing) FinishLine();
  for (;;) {
    // At the start of a line.
    while (cursor_.fill - cursor_.position < prefix.size() && Refill()) {
    }
    if (cursor_.position == cursor_.fill) return false;
    if (BeginsWithUpper(
            std::string_view(block_.get() + cursor_.position, cursor_.fill - cursor_.position),
            prefix)) {
      return true;
    }
    // Within a line: on to the next line end that a match may follow.
    char end = 0;
    for (;;) {
      const std::size_t at = FindLikelyLineStart(block_.get() + cursor_.position,
                                                 cursor_.fill - cursor_.position, prefix.front());
      if (at < cursor_.fill - cursor_.position) {
        end = block_[cursor_.position + at];
        cursor_.position += at + 1;
        break;
      }
      cursor_.position = cursor_.fill;
      if (!Refill()) return false;
    }
    if (end == kCarriageReturn) ConsumeLineFeed();
  }
}

void TextInput::Open(const Text& name, std::size_t buffer_size) {
  file.Open(name, OpenMode::kRead, FailurePlace::kOpenForReading);
  lines.Start(file, buffer_size);
}

}  // namespace mailsift
