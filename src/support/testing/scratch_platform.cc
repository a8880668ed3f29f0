/*
 * A program's paths are turned into paths under a private directory by Rooted, and the real
 * platform then does the work, so handles and errors are its own. Standard streams never reach the
 * target: input ends at once and output collects in a string. The methods that set up and inspect
 * files use the standard library directly, so a wrapper placed around this platform does not see
 * them. The constructor must have made the directory before any path can be rooted, and the
 * destructor removes the whole tree.
 */
#include "support/testing/scratch_platform.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/testing/fake_platform.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;

// The folder lies under the root, so "A" and "/cwd/A" name the same file on disk.
constexpr char kCurrentDirectory[] = "cwd";

bool IsStandardStream(int handle) { return handle == kStandardInput || handle == kStandardOutput; }

}  // namespace

ScratchPlatform::ScratchPlatform(Platform& real) : PlatformWrapper(real) {
  std::random_device random;
  for (int attempt = 0; root_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("no scratch directory could be made");
    const fs::path candidate =
        fs::temp_directory_path() / ("mailsift-scratch-" + std::to_string(random()));
    // create_directory returns false when the directory is already there, and another number is
    // then tried. So root_ is only set to a directory this instance made itself, which matters
    // because the destructor deletes it. After 100 taken names the constructor gives up.
    if (fs::create_directory(candidate)) root_ = candidate.string();
  }
  cwd_ = root_ + "/" + kCurrentDirectory;
  fs::create_directory(cwd_);
}

ScratchPlatform::~ScratchPlatform() {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
    // Owner rights are restored first, since read-only files or directories can block the removal.
    // A directory gets them before the iterator steps into it, as that happens only when the loop
    // advances.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

// The result is plain joined text: "SPOOL/A" becomes cwd_ + "/SPOOL/A". It must be applied once,
// because a path already rooted may begin with "/" and would be put under the root again.
std::string ScratchPlatform::Rooted(const std::string& path) const {
  // A path from the root, "/UUPLUS/LIB/ALIASES" (on Windows "\UUPLUS\LIB\ALIASES" too).
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return root_ + path;
  return cwd_ + "/" + path;
}

void ScratchPlatform::AddDirectory(const std::string& path) {
  fs::create_directories(Rooted(path));
}

void ScratchPlatform::AddFile(const std::string& path, const std::string& bytes, bool read_only) {
  const fs::path file = Rooted(path);
  fs::create_directories(file.parent_path());
  // Binary mode keeps CR LF as given. The unnamed stream is closed at the end of this statement,
  // so the bytes are written before the file loses its write permission.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  if (read_only) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

bool ScratchPlatform::Exists(const std::string& path) const {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still exists here.
  return fs::exists(fs::symlink_status(Rooted(path), ignored));
}

std::string ScratchPlatform::FileBytes(const std::string& path) const {
  std::ifstream in(Rooted(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keys are spelled so that Rooted leads back to the same file: "cwd/SPOOL/A" on disk gives
// "SPOOL/A", and "UUPLUS/LIB/ALIASES" gives "/UUPLUS/LIB/ALIASES". Directories are left out, so an
// empty one leaves no trace.
std::map<std::string, std::string> ScratchPlatform::Files() const {
  std::map<std::string, std::string> files;
  // The slash belongs to the prefix, so that a neighbour such as "cwd2/A" is not taken for the
  // current directory.
  const std::string cwd_prefix = std::string(kCurrentDirectory) + "/";
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), root_).generic_string();
    const std::string path =
        relative.rfind(cwd_prefix, 0) == 0 ? relative.substr(cwd_prefix.size()) : "/" + relative;
    files[path] = FileBytes(path);
  }
  return files;
}

int ScratchPlatform::Open(const std::string& path, OpenMode mode, int* error) {
  return target().Open(Rooted(path), mode, error);
}

// Standard input is empty; standard output is captured and is neither a
// file nor a device, as on the in-memory platform.
long ScratchPlatform::Read(int handle, char* data, std::size_t size, int* error) {
  if (handle == kStandardInput) return 0;
  return target().Read(handle, data, size, error);
}

long ScratchPlatform::Write(int handle, const char* data, std::size_t size, int* error) {
  if (handle != kStandardOutput) return target().Write(handle, data, size, error);
  stdout_.append(data, size);
  // The full size is reported, so a caller never sees a short write on standard output.
  return static_cast<long>(size);
}

bool ScratchPlatform::Sync(int handle, int* error) {
  // A standard stream succeeds without asking the target, as a real sync can fail on a pipe or
  // terminal.
  return IsStandardStream(handle) || target().Sync(handle, error);
}

bool ScratchPlatform::StatHandle(int handle, FileStatus* status, int* error) {
  if (!IsStandardStream(handle)) return target().StatHandle(handle, status, error);
  *status = FileStatus{};
  return true;
}

bool ScratchPlatform::Stat(const std::string& path, FileStatus* status, int* error) {
  return target().Stat(Rooted(path), status, error);
}

bool ScratchPlatform::Remove(const std::string& path, int* error) {
  return target().Remove(Rooted(path), error);
}

bool ScratchPlatform::CheckRemovable(const std::string& path, int* error) {
  return target().CheckRemovable(Rooted(path), error);
}

bool ScratchPlatform::MakeDirectory(const std::string& path, int* error) {
  return target().MakeDirectory(Rooted(path), error);
}

bool ScratchPlatform::Link(const std::string& existing, const std::string& name, int* error) {
  return target().Link(Rooted(existing), Rooted(name), error);
}

bool ScratchPlatform::SyncDirectory(const std::string& path, int* error) {
  return target().SyncDirectory(Rooted(path), error);
}

bool ScratchPlatform::ListDirectory(const std::string& path, std::vector<std::string>* names,
                                    int* error) {
  return target().ListDirectory(Rooted(path), names, error);
}

int ScratchPlatform::CreateAnonymous(const std::string& directory, int* error) {
  return target().CreateAnonymous(Rooted(directory), error);
}

bool ScratchPlatform::LinkAnonymous(int handle, const std::string& name, int* error) {
  // Only the name is rooted; the handle is already the target's.
  return target().LinkAnonymous(handle, Rooted(name), error);
}

bool ScratchPlatform::RenameNoReplace(const std::string& existing, const std::string& name,
                                      int* error) {
  return target().RenameNoReplace(Rooted(existing), Rooted(name), error);
}

bool ScratchPlatform::SyncFileSystem(int handle, int* error) {
  return IsStandardStream(handle) || target().SyncFileSystem(handle, error);
}

int ScratchPlatform::LockDirectory(const std::string& path, int* error) {
  return target().LockDirectory(Rooted(path), error);
}

// The time stands still, so output that depends on the clock can be compared with fixed text.
LocalTime ScratchPlatform::Now() { return kTestTime; }

}  // namespace mailsift
