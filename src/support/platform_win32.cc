#include "support/platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> maps WriteConsole to WriteConsoleW; the Platform member of
// that name is meant here, and the API is called by its full name.
#undef WriteConsole

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "support/cp437.h"

namespace mailsift {
namespace {

// Stop signals come on a thread of the system's own (the console control
// handler's). They are recorded there, and acted on by the run at its next
// console output or file operation; a call that could wait for ever (a read
// or write of a pipe or character device) is cancelled meanwhile.
std::atomic<StopSignal> pending_stop{StopSignal::kNone};

// Guards the threads waiting in such calls, so that no cancel is sent once
// the stop has been taken.
SRWLOCK stop_lock = SRWLOCK_INIT;
std::vector<HANDLE> waiting_threads;  // under stop_lock

class StopLock {
 public:
  StopLock() { AcquireSRWLockExclusive(&stop_lock); }
  ~StopLock() { ReleaseSRWLockExclusive(&stop_lock); }
  StopLock(const StopLock&) = delete;
  StopLock& operator=(const StopLock&) = delete;
};

// A handle of the calling thread by which another thread can cancel its
// calls, held for the thread's life.
HANDLE ThisThread() {
  struct Own {
    Own() {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    }
    ~Own() {
      if (handle != nullptr) CloseHandle(handle);
    }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
    HANDLE handle = nullptr;
  };
  thread_local const Own own;
  return own.handle;
}

// Marks the calling thread, for this object's life, as in a call that may
// wait for ever, which a stop cancels; a call that cannot wait is not marked.
class WaitingCall {
 public:
  explicit WaitingCall(bool may_wait) : thread_(may_wait ? ThisThread() : nullptr) {
    if (thread_ == nullptr) return;
    const StopLock lock;
    waiting_threads.push_back(thread_);
  }
  ~WaitingCall() {
    if (thread_ == nullptr) return;
    const StopLock lock;
    const auto it = std::find(waiting_threads.begin(), waiting_threads.end(), thread_);
    if (it != waiting_threads.end()) waiting_threads.erase(it);
  }
  WaitingCall(const WaitingCall&) = delete;
  WaitingCall& operator=(const WaitingCall&) = delete;

 private:
  HANDLE thread_;
};

// Cancels the waiting calls until the stop is taken: a call may begin to
// wait just after a cancel missed it, or after the stop came.
void EndWaitingCalls() {
  for (;;) {
    {
      const StopLock lock;
      if (pending_stop.load() == StopSignal::kNone) return;
      for (const HANDLE thread : waiting_threads) CancelSynchronousIo(thread);
    }
    Sleep(1);
  }
}

// The stop a console control event asks for.
StopSignal StopOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return StopSignal::kInterrupt;
    // The console window was closed: the terminal went away.
    case CTRL_CLOSE_EVENT: return StopSignal::kHangUp;
    case CTRL_SHUTDOWN_EVENT: return StopSignal::kTerminate;
    default: return StopSignal::kNone;
  }
}

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  return HandleConsoleControl(event) ? TRUE : FALSE;
}

// Other programs, the gateway among them, may go on reading, writing and
// deleting a file that this one holds open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most one ReadFile or WriteFile call is given.
constexpr std::size_t kLargestTransfer = 1u << 30;

// FILETIME counts 100 ns from 1601; FileStatus counts ns from 1970.
constexpr std::int64_t kFileTimeOf1970 = 116'444'736'000'000'000;

// The code point of a glyph from Cp437Glyph: every one above 0x7F is a
// two- or three-byte UTF-8 sequence.
wchar_t DecodeGlyph(std::string_view utf8) {
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned>(utf8[i]) & 0xFFu; };
  if (utf8.size() == 2) return static_cast<wchar_t>(((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu));
  return static_cast<wchar_t>(((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) |
                              (byte(2) & 0x3Fu));
}

const std::array<wchar_t, 256>& WideOfByte() {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> wide{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      wide[byte] = byte < 0x80 ? static_cast<wchar_t>(byte)
                               : DecodeGlyph(Cp437Glyph(static_cast<unsigned char>(byte)));
    }
    return wide;
  }();
  return table;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The full path the system makes of `name`, or empty when it makes none.
std::wstring FullPath(const std::wstring& name) {
  const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  return full;
}

// Whether the system takes `name` as a device (CON, NUL, COM1 and the like):
// it then makes the full path "\\.\NAME" of it.
bool NamesDevice(const std::wstring& name) { return FullPath(name).starts_with(L"\\\\.\\"); }

bool IsDirectoryName(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Whether `name` is already a path the system takes without rewriting it
// ("\\?\...") or a device path ("\\.\pipe\..."), in either separator.
bool IsDevicePath(std::wstring_view name) {
  return name.size() >= 4 && IsSeparator(name[0]) && IsSeparator(name[1]) &&
         (name[2] == L'?' || name[2] == L'.') && IsSeparator(name[3]);
}

// A full path as "\\?\" paths spell it: its root ("\\?\C:" or
// "\\?\UNC\server\share") and the names below it, each exactly as given.
struct ExactPath {
  std::wstring root;
  std::vector<std::wstring> parts;
};

// The end of the name that starts at `begin` of `path`, and of the
// separators after it.
std::size_t SkipName(std::wstring_view path, std::size_t begin) {
  while (begin < path.size() && !IsSeparator(path[begin])) ++begin;
  while (begin < path.size() && IsSeparator(path[begin])) ++begin;
  return begin;
}

// The length of the root of `path`: a drive ("C:") or a share
// ("\\server\share"), after "\\?\" or "\\?\UNC\" where it has one.
std::size_t RootLength(std::wstring_view path) {
  std::size_t start = 0;
  bool share = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (IsDevicePath(path)) {
    start = 4;
    share = path.substr(start, 4) == L"UNC\\";
    if (share) start += 4;
  } else if (share) {
    start = 2;
  }
  if (!share) return path.size() >= start + 2 && path[start + 1] == L':' ? start + 2 : 0;
  std::size_t end = SkipName(path, start);                     // the server
  while (end < path.size() && !IsSeparator(path[end])) ++end;  // the share
  return end;
}

// Splits the full path `full`, which the system made, into its root and
// names. False when it has no root the "\\?\" form can take.
bool SplitFullPath(std::wstring_view full, ExactPath* exact) {
  const std::size_t root = RootLength(full);
  if (root == 0) return false;
  std::wstring spelled(full.substr(0, root));
  std::replace(spelled.begin(), spelled.end(), L'/', L'\\');
  if (!IsDevicePath(spelled)) {
    spelled =
        spelled.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + spelled.substr(2) : L"\\\\?\\" + spelled;
  }
  exact->root = std::move(spelled);
  exact->parts.clear();
  for (std::size_t begin = root; begin < full.size();) {
    const std::size_t end = SkipName(full, begin);
    std::wstring_view part = full.substr(begin, end - begin);
    while (!part.empty() && IsSeparator(part.back())) part.remove_suffix(1);
    if (!part.empty()) exact->parts.emplace_back(part);
    begin = end;
  }
  return true;
}

// Where the names of `name` are taken from: the directory it starts from,
// which the system names (the current directory, the root of the current
// drive, the current directory of a drive) or `name` itself names (a
// drive's root, a share), in *exact; the names that follow, in *rest.
// Only the starting directory is left to the system: it may rewrite the
// names of `name`, but the directories it starts from exist as named.
bool StartExactPath(std::wstring_view name, ExactPath* exact, std::wstring_view* rest) {
  const bool drive = name.size() >= 2 && name[1] == L':';
  const bool share = name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
  if (share || (drive && name.size() >= 3 && IsSeparator(name[2]))) {
    const std::size_t root = RootLength(name);
    *rest = name.substr(root);
    return SplitFullPath(name.substr(0, root), exact);
  }
  std::wstring start = L".";  // a name relative to the current directory
  *rest = name;
  if (drive) {  // relative to the current directory of that drive
    start = std::wstring(name.substr(0, 2));
    *rest = name.substr(2);
  } else if (IsSeparator(name[0])) {  // relative to the current drive's root
    start = L"\\";
  }
  return SplitFullPath(FullPath(start), exact);
}

// Whether a name that `path` uses as a directory is a file (or a device),
// which POSIX reports as ENOTDIR and Windows as a path not found: the
// nearest of its directories that exists is no directory.
bool RunsThroughAFile(const std::wstring& path) {
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && !IsSeparator(path[end - 1])) --end;  // the last name
    while (end > 0 && IsSeparator(path[end - 1])) --end;   // its separators
    if (end == 0) return false;
    const DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
  }
}

// The errno of the last failed call on `name`: an access refused to a
// directory is the refusal of a directory, and a path that runs through a
// file is not a directory.
int LastError(const std::wstring& name = {}) {
  const DWORD code = GetLastError();
  if (!name.empty()) {
    if (code == ERROR_ACCESS_DENIED && IsDirectoryName(name)) return EISDIR;
    if ((code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) && RunsThroughAFile(name)) {
      return ENOTDIR;
    }
  }
  return ErrnoFromWin32(code);
}

void FillStatus(const BY_HANDLE_FILE_INFORMATION& info, FileStatus* status) {
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  status->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                         : FileKind::kRegular;
  status->read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status->symbolic_link = false;
  status->device = info.dwVolumeSerialNumber;
  status->inode = join(info.nFileIndexHigh, info.nFileIndexLow);
  status->size = static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow));
  const auto ticks = static_cast<std::int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  status->modified_ns = (ticks - kFileTimeOf1970) * 100;
}

// What a device or pipe is; the system keeps no file information for them.
void FillStatusOfStream(FileKind kind, FileStatus* status) {
  *status = FileStatus{};
  status->kind = kind;
}

// The status of the open `file`; false with GetLastError() set when the
// system cannot tell.
bool StatusOf(HANDLE file, FileStatus* status) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: FillStatusOfStream(FileKind::kCharacterDevice, status); return true;
    case FILE_TYPE_PIPE: FillStatusOfStream(FileKind::kOther, status); return true;
    default:
      if (GetLastError() != NO_ERROR) return false;
      FillStatusOfStream(FileKind::kOther, status);
      return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) == 0) return false;
  FillStatus(info, status);
  return true;
}

// Opens `name` to be looked at only, which conflicts with no other opener's
// sharing; backup semantics let a directory be opened too.
HANDLE OpenToLookAt(const std::wstring& name, DWORD flags) {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The attributes of the open name when it is a link to another name (a
// symbolic link or a junction) rather than a file of its own; 0 otherwise.
DWORD LinkAttributes(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) == 0 ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      !IsReparseTagNameSurrogate(tag.ReparseTag)) {
    return 0;
  }
  return tag.FileAttributes;
}

// Appends the `digits` lowest hexadecimal digits of `value` to `text`.
void AppendHex(std::uint64_t value, int digits, std::wstring* text) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    text->push_back(L"0123456789abcdef"[(value >> shift) & 0xFu]);
  }
}

// The name of the lock of the open `directory`, made from its volume's
// serial number and its file identifier: the 128-bit one where the volume
// keeps it (ReFS), else the 64-bit file index. False when `directory` is no
// directory (GetLastError() is then NO_ERROR) or the system cannot tell.
bool DirectoryLockName(HANDLE directory, std::wstring* name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(directory, &info) == 0) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(NO_ERROR);
    return false;
  }
  *name = L"Global\\mailsift-spool-";
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(directory, FileIdInfo, &id, sizeof id) != 0) {
    AppendHex(id.VolumeSerialNumber, 16, name);
    name->push_back(L'-');
    for (const BYTE byte : id.FileId.Identifier) AppendHex(byte, 2, name);
  } else {
    AppendHex(info.dwVolumeSerialNumber, 8, name);
    name->push_back(L'-');
    AppendHex((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16,
              name);
  }
  return true;
}

// Whether `name` itself is a link that leads to a directory.
bool IsDirectoryLink(const std::wstring& name) {
  const HANDLE file = OpenToLookAt(name, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool directory_link = (LinkAttributes(file) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(file);
  return directory_link;
}

// Whether a "\\?\" path can name an entry called `name`: the system takes
// no control character and none of \ / : * ? " < > | in a name (a ":"
// would name a stream of another file).
bool Reachable(std::wstring_view name) {
  constexpr std::wstring_view kRefused = L"\\/:*?\"<>|";
  return std::none_of(name.begin(), name.end(), [&kRefused](wchar_t c) {
    return c < 0x20 || kRefused.find(c) != std::wstring_view::npos;
  });
}

// The name a directory entry is reported by: its own name, or where that
// has a character outside code page 437 or cannot be reached, the short
// name the volume keeps for it. False for an entry that cannot be named so.
// (An entry named as a device, CON or NUL, is reported: a look at that
// name finds the device.)
bool ReportedName(const WIN32_FIND_DATAW& found, std::string* name) {
  const std::wstring_view whole = found.cFileName;
  if (Reachable(whole) && Cp437FromWide(whole, name)) return true;
  const std::wstring_view short_name = found.cAlternateFileName;
  return !short_name.empty() && Reachable(short_name) && Cp437FromWide(short_name, name);
}

class Win32Platform final : public Platform {
 public:
  Win32Platform() {
    files_.push_back(Held(StandardHandle(STD_INPUT_HANDLE)));
    files_.push_back(Held(StandardHandle(STD_OUTPUT_HANDLE)));
    console_ = Held(StandardHandle(STD_ERROR_HANDLE));
    DWORD mode = 0;
    terminal_ = GetConsoleMode(console_.handle, &mode) != 0;
  }

  ~Win32Platform() override {
    for (std::size_t i = kFirstOwnHandle; i < files_.size(); ++i) {
      if (files_[i].handle != kNoFile) CloseHandle(files_[i].handle);
    }
  }

  int Open(const std::string& path, OpenMode mode, int* error) override {
    const std::wstring name = SystemPath(path);
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
      // Backup semantics open a directory too, as POSIX opens one for
      // reading: the refusal is made above, on the handle's status.
      case OpenMode::kRead: flags |= FILE_FLAG_BACKUP_SEMANTICS; break;
      case OpenMode::kReadWrite: access |= GENERIC_WRITE; break;
      // Opened and then emptied, so that a hidden or system file keeps its
      // attributes (CREATE_ALWAYS would refuse it).
      case OpenMode::kCreate:
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
      case OpenMode::kCreateExclusive:
        access = GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    const HANDLE file =
        CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(LastError(name), error);
    if (mode == OpenMode::kCreate && GetFileType(file) == FILE_TYPE_DISK &&
        SetEndOfFile(file) == 0) {
      const int code = LastError();
      CloseHandle(file);
      return Fail(code, error);
    }
    return Keep(file);
  }

  long Read(int handle, char* data, std::size_t size, int* error) override {
    const HeldFile& file = File(handle);
    const WaitingCall waiting(file.may_wait);
    DWORD got = 0;
    if (ReadFile(file.handle, data, Transfer(size), &got, nullptr) != 0) {
      return static_cast<long>(got);
    }
    // A pipe whose writer has gone is at its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return Fail(LastError(), error);
  }

  long ReadAt(int handle, std::int64_t offset, char* data, std::size_t size, int* error) override {
    // ReadFile at an offset moves the position of a handle opened for
    // plain use; the position is put back, as a positioned read leaves it.
    const HANDLE file = File(handle).handle;
    LARGE_INTEGER position{};
    if (SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
      return Fail(LastError(), error);
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const bool read = ReadFile(file, data, Transfer(size), &got, &at) != 0;
    const DWORD code = GetLastError();
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    if (read || code == ERROR_HANDLE_EOF) return static_cast<long>(got);
    return Fail(ErrnoFromWin32(code), error);
  }

  long Write(int handle, const char* data, std::size_t size, int* error) override {
    const HeldFile& file = File(handle);
    const WaitingCall waiting(file.may_wait);
    std::size_t done = 0;
    while (done < size) {
      DWORD put = 0;
      const bool wrote =
          WriteFile(file.handle, data + done, Transfer(size - done), &put, nullptr) != 0;
      done += put;
      if (wrote && put > 0) continue;
      // A short write (a full disk, a stop): the caller reports it.
      if (!wrote) *error = LastError();
      if (done > 0 || wrote) break;
      return -1;
    }
    return static_cast<long>(done);
  }

  bool Truncate(int handle, std::int64_t length, int* error) override {
    // Cuts the file at `length`, where the position then stays.
    const HANDLE file = File(handle).handle;
    LARGE_INTEGER end{};
    end.QuadPart = length;
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0) {
      return Fail(LastError(), error) == 0;
    }
    return true;
  }

  bool Sync(int handle, int* error) override {
    const HANDLE file = File(handle).handle;
    // As fsync on a terminal or pipe: nothing there to flush.
    if (GetFileType(file) != FILE_TYPE_DISK) return Fail(EINVAL, error) == 0;
    if (FlushFileBuffers(file) != 0) return true;
    return Fail(LastError(), error) == 0;
  }

  bool Close(int handle, int* error) override {
    if (handle == kStandardInput || handle == kStandardOutput) return true;
    const HANDLE file = File(handle).handle;
    if (file == kNoFile) return Fail(EBADF, error) == 0;
    {
      const std::lock_guard<std::mutex> lock(files_mutex_);
      files_[static_cast<std::size_t>(handle)] = HeldFile{};
    }
    if (CloseHandle(file) != 0) return true;
    return Fail(LastError(), error) == 0;
  }

  bool StatHandle(int handle, FileStatus* status, int* error) override {
    if (StatusOf(File(handle).handle, status)) return true;
    return Fail(LastError(), error) == 0;
  }

  bool Stat(const std::string& path, FileStatus* status, int* error) override {
    const std::wstring name = SystemPath(path);
    // The system opens the device for such a name, whatever file of that
    // name the directory holds. The device is not opened here: opening one
    // may wait, or act on it.
    if (NamesDevice(name)) {
      FillStatusOfStream(FileKind::kCharacterDevice, status);
      return true;
    }
    // The name itself first, so that a link is seen as one; then, for a
    // link, what it leads to.
    HANDLE file = OpenToLookAt(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return Fail(LastError(name), error) == 0;
    const bool link = LinkAttributes(file) != 0;
    if (link) {
      CloseHandle(file);
      file = OpenToLookAt(name, 0);
      if (file == INVALID_HANDLE_VALUE) return Fail(LastError(name), error) == 0;
    }
    const bool known = StatusOf(file, status);
    if (!known) *error = LastError();
    CloseHandle(file);
    status->symbolic_link = link;
    return known;
  }

  bool Remove(const std::string& path, int* error) override {
    const std::wstring name = SystemPath(path);
    if (DeleteFileW(name.c_str()) != 0) return true;
    // A link to a directory is a directory entry of its own: it goes as a
    // directory does, and what it leads to stays.
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && IsDirectoryLink(name) &&
        RemoveDirectoryW(name.c_str()) != 0) {
      return true;
    }
    SetLastError(code);
    return Fail(LastError(name), error) == 0;
  }

  // A volume without links (FAT) says ERROR_INVALID_FUNCTION, and some
  // network shares say access denied, taken as EPERM: links are refused,
  // and a rename in their place meets any real refusal again.
  bool Link(const std::string& existing, const std::string& name, int* error) override {
    if (CreateHardLinkW(SystemPath(name).c_str(), SystemPath(existing).c_str(), nullptr) != 0) {
      return true;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return Fail(EPERM, error) == 0;
    return Fail(LastError(SystemPath(name)), error) == 0;
  }

  // Windows has no sync of a directory. On NTFS a name made or removed is a
  // change of the volume's metadata, which its journal keeps in order: a
  // spool file's removal cannot outlive a crash that loses a notice's name
  // made before it, and FlushFileBuffers already put the notice's bytes on
  // disk. So only the directory's being there is checked.
  bool SyncDirectory(const std::string& path, int* error) override {
    const std::wstring name = SystemPath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(LastError(name), error) == 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Fail(ENOTDIR, error) == 0;
    return true;
  }

  bool ListDirectory(const std::string& path, std::vector<std::string>* names,
                     int* error) override {
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW found;
    // The standard information level carries the short names.
    const HANDLE find = FindFirstFileExW(SystemPath(pattern).c_str(), FindExInfoStandard, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    names->clear();
    if (find == INVALID_HANDLE_VALUE) {
      // A drive's root has no "." nor "..": empty, it has nothing to find.
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND && IsDirectoryName(SystemPath(path))) return true;
      SetLastError(code);
      return Fail(LastError(SystemPath(pattern)), error) == 0;
    }
    do {
      const std::wstring_view whole = found.cFileName;
      if (whole == L"." || whole == L"..") continue;
      std::string name;
      if (ReportedName(found, &name)) names->push_back(std::move(name));
    } while (FindNextFileW(find, &found) != 0);
    const DWORD code = GetLastError();
    FindClose(find);
    if (code == ERROR_NO_MORE_FILES) return true;
    return Fail(ErrnoFromWin32(code), error) == 0;
  }

  // Windows makes no file without a name that could be named later: a
  // notice is written under a temporary name of the run's own, then linked
  // or renamed into place. The directory is looked at all the same, so that
  // a missing one is told as such.
  int CreateAnonymous(const std::string& directory, int* error) override {
    const std::wstring name = SystemPath(directory);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(LastError(name), error);
    return Fail((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EOPNOTSUPP : ENOTDIR, error);
  }

  // MoveFileExW without MOVEFILE_REPLACE_EXISTING renames in one step and
  // fails when `name` exists; without MOVEFILE_COPY_ALLOWED it never copies.
  // A move to another volume says ERROR_NOT_SAME_DEVICE, which is EXDEV.
  bool RenameNoReplace(const std::string& existing, const std::string& name, int* error) override {
    const std::wstring target = SystemPath(name);
    if (MoveFileExW(SystemPath(existing).c_str(), target.c_str(), 0) != 0) return true;
    return Fail(LastError(target), error) == 0;
  }

  // A name can be removed when it opens for deletion: no other program
  // holds the file without delete sharing (as the C runtime's fopen holds
  // it), and the file's security or its directory's lets this user delete
  // it. The name itself is opened, a link as the link, since that is what
  // Remove takes away; without backup semantics, so that a backup
  // privilege grants nothing here that DeleteFileW would refuse.
  bool CheckRemovable(const std::string& path, int* error) override {
    const std::wstring name = SystemPath(path);
    const HANDLE file = CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) {
      return Fail(EACCES, error) == 0;
    }
    return Fail(LastError(name), error) == 0;
  }

  bool MakeDirectory(const std::string& path, int* error) override {
    const std::wstring name = SystemPath(path);
    if (CreateDirectoryW(name.c_str(), nullptr) != 0) return true;
    return Fail(LastError(name), error) == 0;
  }

  // No flush of a whole volume is open to a program without administrator
  // rights (it takes a handle to the volume itself): SyncFileSystem stays
  // unsupported, and each notice and the log are flushed on their own with
  // FlushFileBuffers (Sync).

  // The lock is a named mutex whose name is made from the directory's
  // volume serial number and file identifier, so that every spelling of the
  // directory's path (and every link to it) comes to the same name. Holding
  // the mutex's handle is holding the lock: the name exists while a handle
  // to it is open, and the system closes the handle however the process
  // ends. A mutex of that name made by another user's run cannot be opened
  // (access denied): that run holds the lock too. The name lies in the
  // global namespace, so runs in every session see it; they must run on the
  // same machine, since such names are not seen across a network.
  int LockDirectory(const std::string& path, int* error) override {
    const std::wstring name = SystemPath(path);
    const HANDLE directory = OpenToLookAt(name, 0);
    if (directory == INVALID_HANDLE_VALUE) return Fail(LastError(name), error);
    std::wstring lock_name;
    const bool known = DirectoryLockName(directory, &lock_name);
    const DWORD code = GetLastError();
    CloseHandle(directory);
    if (!known) return Fail(code == NO_ERROR ? ENOTDIR : ErrnoFromWin32(code), error);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name.c_str());
    if (mutex == nullptr) {
      return Fail(GetLastError() == ERROR_ACCESS_DENIED ? EWOULDBLOCK : ENOLCK, error);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return Fail(EWOULDBLOCK, error);
    }
    return Keep(mutex);
  }

  std::uint32_t ProcessId() override { return GetCurrentProcessId(); }

  void WriteConsole(std::string_view bytes) override {
    const WaitingCall waiting(console_.may_wait);
    if (terminal_) {
      WriteToScreen(bytes);
    } else {
      WriteRedirected(bytes);
    }
  }

  // On a console every glyph comes as UTF-8 and is written as UTF-16; off
  // one, the bytes go out as they are. The width is the console window's,
  // which may be fewer columns than the screen buffer's (the window then
  // scrolls sideways): a row cut to the window is seen whole and never wraps
  // at the buffer's edge. The console shows nothing for a typed Ctrl-C: the
  // program writes "^C".
  ConsoleInfo DescribeConsole() override {
    ConsoleInfo console;
    console.terminal = terminal_;
    console.utf8 = terminal_;
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (terminal_ && GetConsoleScreenBufferInfo(console_.handle, &screen) != 0) {
      console.width = screen.srWindow.Right - screen.srWindow.Left + 1;
    }
    return console;
  }

  LocalTime Now() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    LocalTime local;
    local.year = now.wYear;
    local.month = now.wMonth;
    local.day = now.wDay;
    local.weekday = now.wDayOfWeek;
    local.hour = now.wHour;
    local.minute = now.wMinute;
    local.second = now.wSecond;
    return local;
  }

  StopSignal TakeStopSignal() override {
    if (pending_stop.load() == StopSignal::kNone) return StopSignal::kNone;
    const StopLock lock;
    return pending_stop.exchange(StopSignal::kNone);
  }

  // Stop signals come on a thread of the system's own, so the standard
  // library's threads see none of them anyway; handles are limited by
  // memory alone.
  unsigned UsableProcessors() override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
      return Platform::UsableProcessors();
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }

  // A file deleted while a handle holds it stays, its name taken, until the
  // handle is closed.
  bool HeldFilesLeaveTheirNames() override { return false; }

 private:
  // Handles below this are the standard streams, kStandardInput and
  // kStandardOutput.
  static constexpr std::size_t kFirstOwnHandle = 2;
  // Not INVALID_HANDLE_VALUE, which also stands for the process itself.
  static constexpr HANDLE kNoFile = nullptr;

  // An open handle, and whether a read or write of it may wait for ever (a
  // pipe, a console or another character device), which a stop then ends.
  struct HeldFile {
    HANDLE handle = kNoFile;
    bool may_wait = false;
  };

  static int Fail(int code, int* error) {
    *error = code;
    return -1;
  }

  static HeldFile Held(HANDLE handle) {
    return HeldFile{handle, handle != kNoFile && GetFileType(handle) != FILE_TYPE_DISK};
  }

  static DWORD Transfer(std::size_t size) {
    return static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
  }

  // A standard handle, or kNoFile for a missing one, which then fails as a
  // closed stream does (EBADF). Handles are numbered by the platform, so no
  // file the run opens can take a missing stream's place.
  static HANDLE StandardHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == INVALID_HANDLE_VALUE ? kNoFile : handle;
  }

  // The file of `handle`; for a number no open file has, kNoFile, which the
  // system refuses as an invalid handle.
  // Threads that read spool files look handles up while the run's own
  // thread opens and closes others, so the table is looked at under a lock.
  HeldFile File(int handle) const {
    const std::lock_guard<std::mutex> lock(files_mutex_);
    const auto index = static_cast<std::size_t>(handle);
    return handle >= 0 && index < files_.size() ? files_[index] : HeldFile{};
  }

  int Keep(HANDLE file) {
    const HeldFile held = Held(file);
    const std::lock_guard<std::mutex> lock(files_mutex_);
    for (std::size_t i = kFirstOwnHandle; i < files_.size(); ++i) {
      if (files_[i].handle == kNoFile) {
        files_[i] = held;
        return static_cast<int>(i);
      }
    }
    files_.push_back(held);
    return static_cast<int>(files_.size() - 1);
  }

  // Off a console, line ends are CR LF, the convention of Windows text.
  void WriteRedirected(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 16);
    for (const char c : bytes) {
      if (c == '\n') text.push_back('\r');
      text.push_back(c);
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      DWORD put = 0;
      if (WriteFile(console_.handle, rest.data(), Transfer(rest.size()), &put, nullptr) == 0 ||
          put == 0) {
        return;  // console output never fails the run
      }
      rest.remove_prefix(put);
    }
  }

  // On a console: the text as UTF-16, CR, LF and the bell acted on by the
  // console itself, and the one escape sequence the console layer writes,
  // "clear to the row end", done on the screen buffer.
  void WriteToScreen(std::string_view bytes) {
    constexpr std::string_view kClearToRowEnd = "\x1b[K";
    while (!bytes.empty()) {
      const std::size_t clear = bytes.find(kClearToRowEnd);
      WriteWide(bytes.substr(0, clear));
      if (clear == std::string_view::npos) return;
      ClearRowFromCursor();
      bytes.remove_prefix(clear + kClearToRowEnd.size());
    }
  }

  void WriteWide(std::string_view utf8) {
    if (utf8.empty()) return;
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size);
    DWORD put = 0;
    WriteConsoleW(console_.handle, wide.data(), static_cast<DWORD>(length), &put, nullptr);
  }

  void ClearRowFromCursor() {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (GetConsoleScreenBufferInfo(console_.handle, &screen) == 0) return;
    const auto count = static_cast<DWORD>(screen.dwSize.X - screen.dwCursorPosition.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console_.handle, L' ', count, screen.dwCursorPosition, &done);
    FillConsoleOutputAttribute(console_.handle, screen.wAttributes, count, screen.dwCursorPosition,
                               &done);
  }

  mutable std::mutex files_mutex_;
  std::vector<HeldFile> files_;  // by handle number; kNoFile when free
  HeldFile console_;
  bool terminal_ = false;
};

}  // namespace

std::unique_ptr<Platform> NewWin32Platform() { return std::make_unique<Win32Platform>(); }

bool HandleConsoleControl(unsigned long event) {
  // Logging off says not whose session ends: a run of another session (a
  // scheduled task) goes on, and one of the session that ends is closed
  // with its console.
  if (event == CTRL_LOGOFF_EVENT) return true;
  const StopSignal signal = StopOfEvent(event);
  if (signal == StopSignal::kNone) return false;
  StopSignal none = StopSignal::kNone;
  pending_stop.compare_exchange_strong(none, signal);
  EndWaitingCalls();
  if (signal == StopSignal::kInterrupt) return true;
  // The system ends the process once the handler returns, or after a few
  // seconds: the run is given that time to stop by itself, and its end
  // ends this wait too.
  Sleep(INFINITE);
  return true;
}

void CatchInterrupts() { SetConsoleCtrlHandler(ConsoleControlHandler, TRUE); }

std::vector<std::string> CommandLineArguments() {
  const std::vector<std::wstring> words = SplitCommandLine(GetCommandLineW());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string bytes;
    Cp437FromWide(words[i], &bytes);
    arguments.push_back(std::move(bytes));
  }
  return arguments;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::vector<std::wstring> words;
  std::size_t i = 0;
  std::wstring word;
  if (i < line.size() && line[i] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    word = line.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !blank(line[i])) word.push_back(line[i++]);
  }
  words.push_back(word);
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) return words;
    word.clear();
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == L'\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == L'\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == L'"') {
          word.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            word.push_back(L'"');
            ++i;
          }
        } else {
          word.append(backslashes, L'\\');
        }
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word.push_back(L'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word.push_back(line[i++]);
      }
    }
    words.push_back(word);
  }
}

std::wstring WideFromCp437(std::string_view bytes) {
  const std::array<wchar_t, 256>& table = WideOfByte();
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) wide.push_back(table[static_cast<unsigned char>(c)]);
  return wide;
}

bool Cp437FromWide(std::wstring_view wide, std::string* bytes) {
  const std::array<wchar_t, 256>& table = WideOfByte();
  bytes->clear();
  bytes->reserve(wide.size());
  bool whole = true;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      continue;
    }
    std::size_t byte = 0x80;
    while (byte < table.size() && table[byte] != c) ++byte;
    if (byte < table.size()) {
      bytes->push_back(static_cast<char>(static_cast<unsigned char>(byte)));
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) ++i;
    bytes->push_back('?');
    whole = false;
  }
  return whole;
}

int ErrnoFromWin32(unsigned long error) {
  switch (error) {
    // As ENOENT on POSIX: a missing directory of the path is told from a
    // missing file above the platform, by looking at the directory.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_READY: return ENXIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    // CreateHardLinkW on a volume without links, such as FAT.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    // MoveFileExW without MOVEFILE_COPY_ALLOWED, to another volume.
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    // A call cancelled by a stop.
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return EIO;
  }
}

std::wstring SystemPath(const std::string& path) {
  const std::wstring name = WideFromCp437(path);
  if (name.empty() || IsDevicePath(name) || NamesDevice(name)) return name;
  ExactPath exact;
  std::wstring_view rest = name;
  if (!StartExactPath(name, &exact, &rest)) return name;
  std::size_t begin = 0;
  while (begin < rest.size()) {
    std::size_t end = begin;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(begin, end - begin);
    if (part == L"..") {
      if (!exact.parts.empty()) exact.parts.pop_back();
    } else if (!part.empty() && part != L".") {
      exact.parts.emplace_back(part);
    }
    begin = end + 1;
  }
  std::wstring full = exact.root;
  for (const std::wstring& part : exact.parts) full.append(L"\\").append(part);
  // The root itself keeps its separator ("\\?\C:" would be the volume);
  // a name that ends in one names a directory, which the system checks.
  if (exact.parts.empty() || IsSeparator(name.back())) full.push_back(L'\\');
  return full;
}

}  // namespace mailsift
