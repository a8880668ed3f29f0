#include "support/text_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "support/byte_scan.h"
#include "support/console.h"
#include "support/failure_numbers.h"
#include "support/file_access.h"
#include "support/file_errors.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::size_t kEndMarkWindow = 128;

// The system copies into a buffer on a page boundary much faster than into
// one that is not.
constexpr std::size_t kPageSize = 4096;

// In front of the area that reads fill: room for the start of a line that
// the next read completes (less than one cut line) and for the prefix a
// skip compares. One page, so that the area after it starts on a page too.
constexpr std::size_t kCarryArea = kPageSize;
static_assert(kCarryArea > kMaxTextLength);

}  // namespace

void TextFile::AlignedDelete::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kPageSize});
}

std::unique_ptr<char[], TextFile::AlignedDelete> TextFile::BlockOf(std::size_t size) {
  auto block = std::unique_ptr<char[], AlignedDelete>(
      static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
  // Bytes past the data that a mask reads are masked off, but they are read:
  // they hold zeros, not whatever the allocator left.
  std::memset(block.get(), 0, size);
  return block;
}

TextFile::~TextFile() {
  if (state_ != State::kClosed) CloseHandle();
}

void TextFile::Fail(int error, FailurePlace place) {
  if (part_of_file_) FailFileOperationOffThread(error, name_, place);
  FailFileOperation(error, name_, place);
}

// A failure after the handle was opened, while the open is being completed:
// the file is left closed.
void TextFile::FailOpening(int error, FailurePlace place) {
  CloseHandle();
  Fail(error, place);
}

void TextFile::Prepare(const Text& name, State state, std::size_t buffer_size) {
  name_ = name;
  path_ = NativePath(name);
  state_ = state;
  buffer_size = std::max<std::size_t>(buffer_size, 1);
  const std::size_t carry = state == State::kReading ? kCarryArea : 0;
  if (buffer_size_ != buffer_size || carry_ != carry) {
    block_ = BlockOf(carry + buffer_size + kBitsReach);
    buffer_size_ = buffer_size;
    carry_ = carry;
  }
  position_ = carry_;
  fill_ = carry_;
  pending_ = Pending::kNothing;
  observer_ = nullptr;
  bits_blocks_ = 0;
  pair_first_ = '\0';
  pair_second_ = '\0';
  line_may_hold_pair_ = false;
  data_ended_ = false;
  ended_at_mark_ = false;
  part_of_file_ = false;
  part_end_ = -1;
  cancelled_ = nullptr;
  whole_writes_ = false;
  written_end_ = 0;
  read_offset_ = 0;
}

FileStatus TextFile::OpenHandle(const Text& name, OpenMode mode, FailurePlace place) {
  FileStatus status;
  int error = 0;
  if (name.empty()) {
    standard_stream_ = true;
    handle_ = mode == OpenMode::kRead ? kStandardInput : kStandardOutput;
    // A stream that cannot be looked at is taken as neither file nor device.
    if (!CurrentPlatform().StatHandle(handle_, &status, &error)) status = FileStatus{};
  } else {
    standard_stream_ = false;
    handle_ = OpenFile(path_, mode, &status, &error);
    if (handle_ < 0) {
      state_ = State::kClosed;
      Fail(error, place);
    }
  }
  pass_on_each_write_ = status.kind == FileKind::kCharacterDevice;
  return status;
}

void TextFile::OpenForReading(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kReading, buffer_size);
  OpenHandle(name, OpenMode::kRead, FailurePlace::kOpenForReading);
}

bool TextFile::OpenForReadingIfPresent(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kReading, buffer_size);
  FileStatus status;
  int error = 0;
  const int handle = OpenFile(path_, OpenMode::kRead, &status, &error);
  if (handle < 0) {
    state_ = State::kClosed;
    if (error == ENOENT) return false;
    Fail(error, FailurePlace::kOpenForReading);
  }
  handle_ = handle;
  standard_stream_ = false;
  pass_on_each_write_ = status.kind == FileKind::kCharacterDevice;
  return true;
}

void TextFile::OpenPartOf(const TextFile& file, std::int64_t begin, std::int64_t end,
                          std::size_t buffer_size, const std::atomic<bool>& cancelled) {
  Prepare(file.name_, State::kReading, buffer_size);
  handle_ = file.handle_;
  standard_stream_ = false;
  pass_on_each_write_ = false;
  part_of_file_ = true;
  read_offset_ = begin;
  part_end_ = end;
  cancelled_ = &cancelled;
}

void TextFile::CreateForWriting(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  OpenHandle(name, OpenMode::kCreate, FailurePlace::kCreateForWriting);
}

bool TextFile::CreateExclusively(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  FileStatus status;
  int error = 0;
  const int handle = OpenFile(path_, OpenMode::kCreateExclusive, &status, &error);
  if (handle < 0) {
    state_ = State::kClosed;
    if (error == EEXIST) return false;
    Fail(error, FailurePlace::kCreateNotice);
  }
  handle_ = handle;
  standard_stream_ = false;
  pass_on_each_write_ = false;
  return true;
}

void TextFile::OpenForAppending(const Text& name, std::size_t buffer_size) {
  CheckInterrupt();
  Prepare(name, State::kWriting, buffer_size);
  ApplyEndOfFileMark(OpenHandle(name, name.empty() ? OpenMode::kCreate : OpenMode::kReadWrite,
                                FailurePlace::kOpenForAppending));
}

// Cuts the file, which `status` describes as it was opened, at the first
// Ctrl-Z among its last 128 bytes, then moves the writing position to the
// end. A standard output that is not a file (or cannot be read back) is
// left as it is.
void TextFile::ApplyEndOfFileMark(const FileStatus& status) {
  Platform& platform = CurrentPlatform();
  if (standard_stream_ && status.kind != FileKind::kRegular) return;
  int error = 0;
  const std::int64_t size = status.size;
  const auto window = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kEndMarkWindow)));
  char tail[kEndMarkWindow];
  const std::int64_t start = size - static_cast<std::int64_t>(window);
  const long got = platform.ReadAt(handle_, start, tail, window, &error);
  if (got < 0) {
    if (standard_stream_) return;
    FailOpening(error, FailurePlace::kOpenForAppending);
  }
  const char* mark =
      static_cast<const char*>(std::memchr(tail, kEndOfFileMark, static_cast<std::size_t>(got)));
  written_end_ = size;
  if (mark != nullptr) {
    written_end_ = start + (mark - tail);
    if (!platform.Truncate(handle_, written_end_, &error)) {
      FailOpening(error, FailurePlace::kOpenForAppending);
    }
  }
  if (!platform.SeekToEnd(handle_, &error) && !standard_stream_) {
    FailOpening(error, FailurePlace::kOpenForAppending);
  }
}

void TextFile::CheckReading() {
  if (state_ != State::kReading) FailRun(kFailureNotOpenForInput, FailurePlace::kReadLine);
}

// Reads the next block behind the bytes not yet read, which move in front
// of the area the block fills. A Ctrl-Z among the new bytes is not looked
// for here: the searches stop at it as at a line end, and EndTextAt drops
// it and everything behind it for good. False when no byte was added.
bool TextFile::Refill() {
  if (data_ended_) return false;
  if (cancelled_ == nullptr) {
    CheckInterrupt();
  } else if (cancelled_->load(std::memory_order_relaxed)) {
    throw ReadCancelled{};
  }
  if (observer_ != nullptr) observer_->BeforeRefill();
  const std::size_t kept = fill_ - position_;  // never more than the carry area
  std::memmove(block_.get() + carry_ - kept, block_.get() + position_, kept);
  position_ = carry_ - kept;
  fill_ = carry_;
  bits_blocks_ = 0;
  // Read up to a page boundary of the file after a short read, so that the
  // reads after this one start on a page of the file as they start on a
  // page of the buffer.
  std::size_t wanted = buffer_size_;
  const auto past_page = static_cast<std::size_t>(read_offset_) % kPageSize;
  if (wanted > past_page + kPageSize) wanted -= past_page;
  if (part_end_ >= 0) {
    wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(wanted), part_end_ - read_offset_));
  }
  int error = 0;
  long got = 0;  // nothing is left of a part once its end is read
  if (wanted > 0) {
    char* const into = block_.get() + carry_;
    Platform& platform = CurrentPlatform();
    got = part_of_file_ ? platform.ReadAt(handle_, read_offset_, into, wanted, &error)
                        : platform.Read(handle_, into, wanted, &error);
  }
  if (got < 0) Fail(error, FailurePlace::kReadLine);
  read_offset_ += got;
  if (got == 0) data_ended_ = true;
  fill_ = carry_ + static_cast<std::size_t>(got);
  return got > 0;
}

// The Ctrl-Z at `position` ends the text: nothing from it on is ever read.
void TextFile::EndTextAt(std::size_t position) {
  fill_ = position;
  data_ended_ = true;
  ended_at_mark_ = true;
}

// The position of the first stop byte (CR, LF or Ctrl-Z) in [from, fill_),
// or fill_. Sets *pair when a marked pair may stand in [from, that stop).
// The bits of a run of blocks serve every line that ends there.
std::size_t TextFile::NextStop(std::size_t from, bool* pair) {
  std::size_t base = from & ~(kBlockSize - 1);
  std::uint64_t from_bit = ~std::uint64_t{0} << (from - base);
  for (;;) {
    // Below bits_base_ the difference wraps around to a large number.
    std::size_t index = (base - bits_base_) / kBlockSize;
    if (index >= bits_blocks_) {
      bits_base_ = base;
      index = 0;
      // Only the blocks that hold bytes read: a small buffer does not pay
      // for a whole run of blocks at each refill.
      bits_blocks_ =
          std::clamp<std::size_t>((fill_ - base + kBlockSize - 1) / kBlockSize, 1, kBitBlocks);
      ScanBlocks(block_.get() + base, bits_blocks_, pair_first_, pair_second_, bits_);
      bits_[bits_blocks_] = BlockBits{0, 0};
    }
    const BlockBits& bits = bits_[index];
    const std::uint64_t stops = bits.stops & from_bit;
    if (stops != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(stops));
      const std::uint64_t before = at == 0 ? 0 : ~std::uint64_t{0} >> (64 - at);
      if ((bits.pairs & from_bit & before) != 0) *pair = true;
      return std::min(base + at, fill_);
    }
    if ((bits.pairs & from_bit) != 0) *pair = true;
    base += kBlockSize;
    if (base >= fill_) return fill_;
    from_bit = ~std::uint64_t{0};
  }
}

// After a CR, one LF belongs to the same line end; it may lie in the next
// block.
void TextFile::ConsumeLineFeed() {
  if (position_ == fill_ && !Refill()) return;
  if (block_[position_] == kLineFeed) ++position_;
}

// Passes what is left of the last line read, so that the position is at
// the start of the next one.
void TextFile::FinishLine() {
  const Pending pending = pending_;
  pending_ = Pending::kNothing;
  if (pending == Pending::kRestOfLine) {
    bool ignored = false;
    for (;;) {
      const std::size_t end = NextStop(position_, &ignored);
      if (end < fill_) {
        if (block_[end] == kEndOfFileMark) {
          EndTextAt(end);
          position_ = fill_;
          return;
        }
        position_ = end + 1;
        if (block_[end] == kCarriageReturn) ConsumeLineFeed();
        return;
      }
      position_ = fill_;
      if (!Refill()) return;
    }
  }
  if (pending == Pending::kLineFeedAfterCr) ConsumeLineFeed();
}

std::string_view TextFile::ReadLineViewSlowly() {
  CheckReading();
  if (pending_ != Pending::kNothing) FinishLine();
  line_may_hold_pair_ = false;
  if (position_ == fill_ && !Refill()) return {};
  std::size_t scan = position_;  // bytes before it hold no stop
  for (;;) {
    std::size_t end = NextStop(scan, &line_may_hold_pair_);
    if (end < fill_ && block_[end] == kEndOfFileMark) {
      EndTextAt(end);
      end = fill_;
    }
    const char* start = block_.get() + position_;
    if (end < fill_) {
      const std::size_t length = std::min(end - position_, kMaxTextLength);
      position_ = end + 1;
      if (block_[end] == kCarriageReturn) {
        if (position_ == fill_) {
          pending_ = Pending::kLineFeedAfterCr;  // it may open the next block
        } else if (block_[position_] == kLineFeed) {
          ++position_;
        }
      }
      return std::string_view(start, length);
    }
    if (fill_ - position_ >= kMaxTextLength) {
      // Cut; the view stays valid, since the skip waits for the next call.
      pending_ = Pending::kRestOfLine;
      position_ = fill_;
      return std::string_view(start, kMaxTextLength);
    }
    const std::size_t have = fill_ - position_;
    if (!Refill()) {  // the line ends with the data
      const std::size_t line_start = position_;
      position_ = fill_;
      return std::string_view(block_.get() + line_start, have);
    }
    scan = position_ + have;
  }
}

Text TextFile::ReadLine() {
  Text line;
  ReadLine(&line);
  return line;
}

void TextFile::ReadLine(Text* line) { line->assign(ReadLineView()); }

std::int64_t TextFile::LineStartOffset() {
  CheckReading();
  if (pending_ != Pending::kNothing) FinishLine();
  return read_offset_ - static_cast<std::int64_t>(fill_ - position_);
}

bool TextFile::AtEndOfFileSlowly() {
  CheckReading();
  if (pending_ != Pending::kNothing) FinishLine();
  if (position_ == fill_ && !Refill()) return true;
  if (block_[position_] != kEndOfFileMark) return false;
  EndTextAt(position_);
  return true;
}

bool TextFile::SkipToLineStartingWith(std::string_view prefix) {
  CheckReading();
  if (pending_ != Pending::kNothing) FinishLine();
  for (;;) {
    // At the start of a line.
    while (fill_ - position_ < prefix.size() && Refill()) {
    }
    if (position_ == fill_) return false;
    if (BeginsWithUpper(std::string_view(block_.get() + position_, fill_ - position_), prefix)) {
      return true;
    }
    // Within a line: on to the next line end that a match may follow.
    char end = 0;
    for (;;) {
      const std::size_t at =
          FindLikelyLineStart(block_.get() + position_, fill_ - position_, prefix.front());
      if (at < fill_ - position_) {
        end = block_[position_ + at];
        position_ += at + 1;
        break;
      }
      position_ = fill_;
      if (!Refill()) return false;
    }
    if (end == kEndOfFileMark) {
      EndTextAt(position_ - 1);
      position_ = fill_;
      return false;
    }
    if (end == kCarriageReturn) ConsumeLineFeed();
  }
}

void TextFile::WriteBuffer() {
  if (position_ == 0) return;
  CheckInterrupt();
  int error = 0;
  Platform& platform = CurrentPlatform();
  const long put = platform.Write(handle_, block_.get(), position_, &error);
  if (put >= 0 && static_cast<std::size_t>(put) == position_) {
    written_end_ += put;
    position_ = 0;
    return;
  }
  if (whole_writes_ && !standard_stream_) {
    int ignored = 0;
    platform.Truncate(handle_, written_end_, &ignored);
  }
  if (put < 0) Fail(error, FailurePlace::kWriteText);
  CheckInterrupt();  // a stop signal may have cut the write short
  FailRunOnFile(kFailureDiskWrite, FailurePlace::kWriteText, name_, error);
}

void TextFile::WriteText(std::string_view text) {
  if (state_ != State::kWriting) FailRun(kFailureNotOpenForOutput, FailurePlace::kWriteText);
  while (!text.empty()) {
    if (position_ == buffer_size_) WriteBuffer();
    const std::size_t part = std::min(text.size(), buffer_size_ - position_);
    std::memcpy(block_.get() + position_, text.data(), part);
    position_ += part;
    text.remove_prefix(part);
  }
  if (pass_on_each_write_) WriteBuffer();
}

void TextFile::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void TextFile::FlushFile() {
  if (state_ == State::kWriting) WriteBuffer();
}

void TextFile::SyncFile() {
  FlushFile();
  if (state_ == State::kClosed || standard_stream_) return;
  int error = 0;
  if (!CurrentPlatform().Sync(handle_, &error) && error != EINVAL) {
    Fail(error, FailurePlace::kFlushFile);
  }
}

void TextFile::CloseFile() {
  if (state_ == State::kClosed) FailRun(kFailureFileNotOpen, FailurePlace::kCloseFile);
  if (state_ == State::kWriting) WriteBuffer();
  CheckInterrupt();
  state_ = State::kClosed;
  bits_blocks_ = 0;
  if (standard_stream_ || part_of_file_) return;
  int error = 0;
  if (!CurrentPlatform().Close(handle_, &error)) Fail(error, FailurePlace::kCloseFile);
}

void TextFile::CloseHandle() {
  state_ = State::kClosed;
  bits_blocks_ = 0;
  if (standard_stream_ || part_of_file_) return;
  int ignored = 0;
  CurrentPlatform().Close(handle_, &ignored);
}

void TextFile::DeleteFile() {
  CheckInterrupt();
  int error = 0;
  if (!RemoveFile(path_, &error)) Fail(error, FailurePlace::kDeleteFile);
}

FileStatus TextFile::Status() {
  FileStatus status;
  int error = 0;
  if (!CurrentPlatform().StatHandle(handle_, &status, &error)) {
    Fail(error, FailurePlace::kReadLine);
  }
  return status;
}

bool TextFile::SkipIfStartsWith(std::string_view bytes) {
  CheckReading();
  while (fill_ - position_ < bytes.size() && Refill()) {
  }
  if (!std::string_view(block_.get() + position_, fill_ - position_).starts_with(bytes)) {
    return false;
  }
  position_ += bytes.size();
  return true;
}

}  // namespace mailsift
