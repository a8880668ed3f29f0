/*
 * Keeps a file system as a flat map from normalised path to node, beside a list of paths in
 * creation order that directory listings walk. Paths pass through Normal before they serve as
 * keys, and Create adds to the map and the list together, so the removing calls can rely on both
 * agreeing. An open handle stores a path and a position rather than a node, and NodeOf looks the
 * node up again at each use. Public methods that touch this state take the recursive mutex, which
 * lets them call one another. A counter stands in for modification time, growing with each change.
 */
#include "support/testing/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace mailsift {

// Gives one spelling to each name so that map lookups match: "./OUT/" becomes "OUT", and "." or
// "./" becomes "", the current directory. Inner "." or ".." parts and doubled slashes stay as they
// are.
std::string FakePlatform::Normal(const std::string& path) {
  std::string normal = path;
#ifdef _WIN32
  // The program hands Windows its names with "\\" or "/" between names.
  std::replace(normal.begin(), normal.end(), '\\', '/');
#endif
  while (normal.rfind("./", 0) == 0) normal.erase(0, 2);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal == ".") normal.clear();
  return normal;
}

// Expects a path already normalised: "A/B/F" gives "A/B", "F" gives "" and "/F" gives "/". The
// root is its own parent, which recursive callers must allow for.
std::string FakePlatform::Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FakePlatform::ParentIsDirectory(const std::string& path) const {
  const std::string parent = Parent(Normal(path));
  // The current directory has no node of its own and counts as existing.
  if (parent.empty()) return true;
  const Node* node = Find(parent);
  return node != nullptr && node->is_directory;
}

FakePlatform::Node* FakePlatform::Find(const std::string& path) {
  const auto found = nodes_.find(Normal(path));
  return found == nodes_.end() ? nullptr : &found->second;
}

const FakePlatform::Node* FakePlatform::Find(const std::string& path) const {
  const auto found = nodes_.find(Normal(path));
  return found == nodes_.end() ? nullptr : &found->second;
}

FakePlatform::Node* FakePlatform::NodeOf(int handle) {
  Handle& file = files_.at(handle);
  // For an anonymous file the stored path is its directory, so the flag must be tested first; a
  // lookup by path would return the directory's node.
  if (file.anonymous) return &anonymous_.at(handle);
  return Find(file.path);
}

// Returns the node at `path`, adding it if absent. An existing node keeps its inode, bytes and
// place in the order; just its modification count moves on. The reference stays valid while other
// nodes are added, as std::map does not move its elements.
FakePlatform::Node& FakePlatform::Create(const std::string& path) {
  const std::string normal = Normal(path);
  auto [it, added] = nodes_.try_emplace(normal);
  if (added) {
    order_.push_back(normal);
    it->second.inode = next_inode_++;
  }
  it->second.modified = clock_++;
  return it->second;
}

void FakePlatform::AddDirectory(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string normal = Normal(path);
  const std::string parent = Parent(normal);
  // Missing ancestors are made from the top down: adding "A/B/C" makes "A", then "A/B", then
  // "A/B/C". The test for "/" ends the recursion, since the parent of "/" is "/" itself. The
  // nested call locks again, which the recursive mutex permits.
  if (!parent.empty() && parent != "/" && Find(parent) == nullptr) AddDirectory(parent);
  Create(normal).is_directory = true;
}

void FakePlatform::AddSpecial(const std::string& path, FileKind kind) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  AddFile(path, "");
  Find(path)->special = kind;
}

void FakePlatform::AddFile(const std::string& path, std::string bytes, bool read_only) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string parent = Parent(Normal(path));
  if (!parent.empty() && Find(parent) == nullptr) AddDirectory(parent);
  Node& node = Create(path);
  // Adding a file that exists replaces its bytes and read-only flag, and keeps its inode.
  node.bytes = std::move(bytes);
  node.read_only = read_only;
}

bool FakePlatform::Exists(const std::string& path) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(path) != nullptr;
}

std::string FakePlatform::FileBytes(const std::string& path) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Node* node = Find(path);
  return node == nullptr ? std::string() : node->bytes;
}

std::map<std::string, std::string> FakePlatform::Files() const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::map<std::string, std::string> files;
  for (const auto& [path, node] : nodes_) {
    if (!node.is_directory) files[path] = node.bytes;
  }
  return files;
}

void FakePlatform::FailStat(const std::string& path, int error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error == 0) {
    stat_errors_.erase(Normal(path));
  } else {
    stat_errors_[Normal(path)] = error;
  }
}

void FakePlatform::RefuseRemovals(const std::string& directory, int error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error == 0) {
    removal_errors_.erase(Normal(directory));
  } else {
    removal_errors_[Normal(directory)] = error;
  }
}

bool FakePlatform::CheckRemovable(const std::string& path, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The key is the immediate parent: a refusal set for "OUT" covers "OUT/F" but not "OUT/A/F".
  const auto refused = removal_errors_.find(Parent(Normal(path)));
  if (refused == removal_errors_.end()) return true;
  *error = refused->second;
  return false;
}

bool FakePlatform::MakeDirectory(const std::string& path, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!MayName(path, error)) return false;
  Create(path).is_directory = true;
  return true;
}

int FakePlatform::Open(const std::string& path, OpenMode mode, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* node = Find(path);
  if (node == nullptr) {
    // A missing file is created just in modes other than these two, and then just when its parent
    // directory exists.
    if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite || !ParentIsDirectory(path)) {
      *error = ENOENT;
      return -1;
    }
    node = &Create(path);
  } else if (mode == OpenMode::kCreateExclusive) {
    *error = EEXIST;
    return -1;
  } else if (node->is_directory && mode != OpenMode::kRead) {
    *error = EISDIR;
    return -1;
  } else if (mode == OpenMode::kCreate) {
    node->bytes.clear();
    node->modified = clock_++;
  }
  const std::string normal = Normal(path);
  // Recorded after the checks above, so a refused open leaves no trace in the lists the tests
  // read.
  if (mode == OpenMode::kRead) files_read_.push_back(normal);
  if (mode == OpenMode::kCreate || mode == OpenMode::kCreateExclusive) {
    files_created_.push_back(normal);
  }
  const int handle = next_handle_++;
  // The position starts at 0 whatever the mode; opening does not move it to the end of an existing
  // file.
  files_[handle] = Handle{normal, 0};
  return handle;
}

long FakePlatform::Read(int handle, char* data, std::size_t size, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handle == kStandardInput) {
    // At the end of the input the count is 0, which callers see as end of file.
    const std::size_t count = std::min(size, stdin_.size() - stdin_position_);
    std::memcpy(data, stdin_.data() + stdin_position_, count);
    stdin_position_ += count;
    return static_cast<long>(count);
  }
  Handle& file = files_.at(handle);
  const Node* node = NodeOf(handle);
  // The name has been removed since the file was opened; the handle then reads as at end of file.
  if (node == nullptr) return 0;
  if (node->is_directory) {
    *error = EISDIR;
    return -1;
  }
  // Another handle may have shortened the file below this position. Sizes are unsigned, so with 4
  // bytes left and position 10 a plain subtraction would wrap to a huge count; the test yields 0.
  const std::size_t left =
      node->bytes.size() > file.position ? node->bytes.size() - file.position : 0;
  const std::size_t count = std::min(size, left);
  std::memcpy(data, node->bytes.data() + file.position, count);
  file.position += count;
  return static_cast<long>(count);
}

// Reads at `offset` without using or moving the handle's position, so reads of this kind do not
// disturb a sequential Read.
long FakePlatform::ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
                          int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handle == kStandardOutput || handle == kStandardInput) {
    *error = EBADF;
    return -1;
  }
  const Node* node = NodeOf(handle);
  const auto start = static_cast<std::size_t>(offset);
  if (node == nullptr || start >= node->bytes.size()) return 0;
  const std::size_t count = std::min(size, node->bytes.size() - start);
  std::memcpy(data, node->bytes.data() + start, count);
  return static_cast<long>(count);
}

long FakePlatform::Write(int handle, const char* data, std::size_t size, int* /*error*/) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handle == kStandardOutput) {
    stdout_.append(data, size);
    return static_cast<long>(size);
  }
  Handle& file = files_.at(handle);
  Node* node = NodeOf(handle);
  if (node == nullptr) return static_cast<long>(size);  // written to a removed file
  // Grows the file just as far as needed and fills a gap with zero bytes: writing 3 bytes at
  // position 5 of a 4-byte file makes it 8 long, with byte 4 zero. Bytes beyond the written range
  // survive.
  if (node->bytes.size() < file.position + size) node->bytes.resize(file.position + size);
  std::memcpy(node->bytes.data() + file.position, data, size);
  file.position += size;
  node->modified = clock_++;
  return static_cast<long>(size);
}

bool FakePlatform::Truncate(int handle, std::int64_t length, int* /*error*/) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Node* node = NodeOf(handle)) {
    node->bytes.resize(static_cast<std::size_t>(length));
    node->modified = clock_++;
  }
  // The position follows the cut, so the next Write continues at the new end and leaves no gap of
  // zeros. After a cut to 5 bytes, it starts at offset 5.
  files_.at(handle).position = static_cast<std::size_t>(length);
  return true;
}

bool FakePlatform::Sync(int /*handle*/, int* /*error*/) { return true; }

bool FakePlatform::Close(int handle, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = files_.find(handle);
  if (found == files_.end()) {
    *error = EBADF;
    return false;
  }
  // The lock must be released before the handle is erased, because its path is read from that
  // entry.
  if (found->second.lock)
    locked_.erase(std::find(locked_.begin(), locked_.end(), found->second.path));
  // Drops the bytes of an anonymous file; a name given to it by LinkAnonymous keeps its own copy.
  // For other handles this does nothing.
  anonymous_.erase(handle);
  files_.erase(found);
  return true;
}

bool FakePlatform::StatusOf(const Node* node, FileStatus* status, int* error) const {
  if (node == nullptr) {
    *error = ENOENT;
    return false;
  }
  *status = FileStatus{};
  // A node's special kind is kRegular unless AddSpecial set it, so plain files need no case of
  // their own.
  status->kind = node->is_directory ? FileKind::kDirectory : node->special;
  status->read_only = node->read_only;
  status->device = 1;
  status->inode = node->inode;
  status->size = static_cast<std::int64_t>(node->bytes.size());
  // This is the change counter, not real nanoseconds: it serves for telling earlier from later.
  status->modified_ns = node->modified;
  return true;
}

bool FakePlatform::StatHandle(int handle, FileStatus* status, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handle == kStandardOutput || handle == kStandardInput) {
    *status = FileStatus{};
    return true;
  }
  return StatusOf(NodeOf(handle), status, error);
}

bool FakePlatform::Stat(const std::string& path, FileStatus* status, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Looked up before the node, so a forced error also hides whether the name exists.
  const auto failing = stat_errors_.find(Normal(path));
  if (failing != stat_errors_.end()) {
    *error = failing->second;
    return false;
  }
  return StatusOf(Find(path), status, error);
}

bool FakePlatform::Remove(const std::string& path, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string normal = Normal(path);
  const auto found = nodes_.find(normal);
  if (found == nodes_.end()) {
    *error = ENOENT;
    return false;
  }
  if (found->second.is_directory) {
    *error = EISDIR;
    return false;
  }
  nodes_.erase(found);
  // The find must succeed, as erasing at end() is undefined; it does because each path in the map
  // is also in the order list.
  order_.erase(std::find(order_.begin(), order_.end(), normal));
  files_removed_.push_back(normal);
  return true;
}

// The new name gets a copy of the node; the program never writes a file
// through one name after linking it, so a copy behaves like a link here.
bool FakePlatform::Link(const std::string& existing, const std::string& name, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!links_supported_) {
    *error = EPERM;
    return false;
  }
  const Node* source = Find(existing);
  if (source == nullptr) {
    *error = ENOENT;
    return false;
  }
  if (!MayName(name, error)) return false;
  const Node copy = *source;
  // The whole node is assigned, so the inode Create gave is replaced by the source's. Both names
  // then report the same inode, as hard links do.
  Create(name) = copy;
  files_linked_.push_back(Normal(name));
  return true;
}

bool FakePlatform::SyncDirectory(const std::string& /*path*/, int* /*error*/) { return true; }

bool FakePlatform::ListDirectory(const std::string& path, std::vector<std::string>* names,
                                 int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string directory = Normal(path);
  if (!directory.empty()) {
    const Node* node = Find(directory);
    if (node == nullptr || !node->is_directory) {
      *error = node == nullptr ? ENOENT : ENOTDIR;
      return false;
    }
  }
  names->clear();
  for (const std::string& entry : order_) {
    // Keeps direct children only: listing "A" skips "A/B/F", whose parent is "A/B".
    if (Parent(entry) != directory) continue;
    // Cuts the directory and its slash off: for "OUT", the entry "OUT/F" is cut at 4 and gives
    // "F". The root already ends in its slash, so "/F" is cut at 1.
    names->push_back(
        directory.empty() ? entry : entry.substr(directory.size() + (directory == "/" ? 0 : 1)));
  }
  return true;
}

StopSignal FakePlatform::TakeStopSignal() {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const StopSignal pending = pending_signal_;
  // Clearing it hands each signal out once and lets Signal, which ignores newcomers while one is
  // pending, accept the next.
  pending_signal_ = StopSignal::kNone;
  return pending;
}

bool FakePlatform::MayName(const std::string& name, int* error) const {
  if (Find(name) != nullptr) {
    *error = EEXIST;
    return false;
  }
  if (!ParentIsDirectory(name)) {
    *error = ENOENT;
    return false;
  }
  return true;
}

int FakePlatform::CreateAnonymous(const std::string& directory, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!anonymous_supported_) {
    *error = EOPNOTSUPP;
    return -1;
  }
  const std::string normal = Normal(directory);
  const Node* node = normal.empty() ? nullptr : Find(normal);
  if (!normal.empty() && (node == nullptr || !node->is_directory)) {
    *error = node == nullptr ? ENOENT : ENOTDIR;
    return -1;
  }
  const int handle = next_handle_++;
  // The node goes to anonymous_ instead of nodes_, so Exists, Files and ListDirectory do not show
  // the file until LinkAnonymous names it.
  files_[handle] = Handle{normal, 0, true, false};
  Node& file = anonymous_[handle];
  file.inode = next_inode_++;
  file.modified = clock_++;
  return handle;
}

bool FakePlatform::LinkAnonymous(int handle, const std::string& name, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!links_supported_) {
    *error = EPERM;
    return false;
  }
  if (!MayName(name, error)) return false;
  // The named file is a snapshot with the same inode: later writes through the handle change the
  // anonymous node and not this one.
  const Node copy = anonymous_.at(handle);
  Create(name) = copy;
  files_linked_.push_back(Normal(name));
  return true;
}

bool FakePlatform::RenameNoReplace(const std::string& existing, const std::string& name,
                                   int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!rename_supported_) {
    *error = EOPNOTSUPP;
    return false;
  }
  const std::string from = Normal(existing);
  const auto source = nodes_.find(from);
  if (source == nodes_.end()) {
    *error = ENOENT;
    return false;
  }
  // Must come before the source is erased, so that a refused rename leaves the old name in place.
  // Renaming a file to its own name answers EEXIST.
  if (!MayName(name, error)) return false;
  // Copied by value because the erase destroys the node. The moved file keeps its inode and
  // modification count but goes to the end of the listing order.
  const Node moved = source->second;
  nodes_.erase(source);
  order_.erase(std::find(order_.begin(), order_.end(), from));
  Create(name) = moved;
  files_renamed_.push_back(Normal(name));
  return true;
}

bool FakePlatform::SyncFileSystem(int handle, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_system_sync_) {
    *error = ENOSYS;
    return false;
  }
  // Standard output has no entry in files_, so it is let through by name.
  if (files_.count(handle) == 0 && handle != kStandardOutput) {
    *error = EBADF;
    return false;
  }
  return true;
}

int FakePlatform::LockDirectory(const std::string& path, int* error) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string normal = Normal(path);
  const Node* node = normal.empty() ? nullptr : Find(normal);
  if (!normal.empty() && (node == nullptr || !node->is_directory)) {
    *error = node == nullptr ? ENOENT : ENOTDIR;
    return -1;
  }
  // Compares normalised paths, so "OUT/" and "OUT" contend for the same lock.
  if (std::find(locked_.begin(), locked_.end(), normal) != locked_.end()) {
    *error = EWOULDBLOCK;
    return -1;
  }
  locked_.push_back(normal);
  const int handle = next_handle_++;
  // The lock flag makes Close give the directory free again; without it the lock would stay held
  // after its handle is gone.
  files_[handle] = Handle{normal, 0, false, true};
  return handle;
}

}  // namespace mailsift
