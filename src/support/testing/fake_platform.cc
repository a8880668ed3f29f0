#include "support/testing/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mailsift {

FakePlatform::FakePlatform() {
  now_ = LocalTime{2000, 1, 1, 6, 0, 5, 9};
}

std::string FakePlatform::Normal(const std::string& path) {
  std::string normal = path;
  while (normal.rfind("./", 0) == 0) normal.erase(0, 2);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal == ".") normal.clear();
  return normal;
}

std::string FakePlatform::Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FakePlatform::ParentIsDirectory(const std::string& path) const {
  const std::string parent = Parent(path);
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
  const std::string normal = Normal(path);
  const std::string parent = Parent(normal);
  if (!parent.empty() && parent != "/" && Find(parent) == nullptr) AddDirectory(parent);
  Create(normal).is_directory = true;
}

void FakePlatform::AddFile(const std::string& path, std::string bytes, bool read_only) {
  const std::string parent = Parent(Normal(path));
  if (!parent.empty() && Find(parent) == nullptr) AddDirectory(parent);
  Node& node = Create(path);
  node.bytes = std::move(bytes);
  node.read_only = read_only;
}

void FakePlatform::SetReadOnly(const std::string& path, bool read_only) {
  if (Node* node = Find(path)) node->read_only = read_only;
}

bool FakePlatform::Exists(const std::string& path) const { return Find(path) != nullptr; }

std::string FakePlatform::FileBytes(const std::string& path) const {
  const Node* node = Find(path);
  return node == nullptr ? std::string() : node->bytes;
}

std::map<std::string, std::string> FakePlatform::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& [path, node] : nodes_) {
    if (!node.is_directory) files[path] = node.bytes;
  }
  return files;
}

void FakePlatform::FailAt(Op op, int error, int occurrence, std::string path_part) {
  faults_.push_back(Fault{op, error, occurrence, std::move(path_part)});
}

void FakePlatform::FailOperation(int n, int error) {
  fail_operation_ = n;
  fail_operation_error_ = error;
}

bool FakePlatform::Injected(Op op, const std::string& path, int* error) {
  if (before_operation) before_operation(op, path);
  const int number = operation_count_++;
  if (number == fail_operation_) {
    *error = fail_operation_error_;
    return true;
  }
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op) continue;
    if (!it->path_part.empty() && path.find(it->path_part) == std::string::npos) continue;
    if (it->occurrence-- > 0) continue;
    *error = it->error;
    faults_.erase(it);
    return true;
  }
  return false;
}

int FakePlatform::Open(const std::string& path, OpenMode mode, int* error) {
  if (Injected(Op::kOpen, path, error)) return -1;
  Node* node = Find(path);
  if (node == nullptr) {
    if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite || !ParentIsDirectory(path)) {
      *error = ENOENT;
      return -1;
    }
    node = &Create(path);
  } else if (mode == OpenMode::kCreateExclusive) {
    *error = EEXIST;
    return -1;
  } else if (node->is_directory) {
    *error = EISDIR;
    return -1;
  } else if (mode != OpenMode::kRead && node->read_only) {
    *error = EACCES;
    return -1;
  } else if (mode == OpenMode::kCreate) {
    node->bytes.clear();
    node->modified = clock_++;
  }
  const int handle = next_handle_++;
  files_[handle] = OpenFile{Normal(path), 0, mode != OpenMode::kRead};
  return handle;
}

long FakePlatform::Read(int handle, char* data, std::size_t size, int* error) {
  if (handle == kStandardInput) {
    const std::size_t count = std::min(size, stdin_.size() - stdin_position_);
    std::memcpy(data, stdin_.data() + stdin_position_, count);
    stdin_position_ += count;
    return static_cast<long>(count);
  }
  OpenFile& file = files_.at(handle);
  if (Injected(Op::kRead, file.path, error)) return -1;
  const Node* node = Find(file.path);
  if (node == nullptr) return 0;
  const std::size_t left = node->bytes.size() > file.position ? node->bytes.size() - file.position : 0;
  const std::size_t count = std::min(size, left);
  std::memcpy(data, node->bytes.data() + file.position, count);
  file.position += count;
  return static_cast<long>(count);
}

long FakePlatform::ReadAt(int handle, std::int64_t offset, char* data, std::size_t size,
                          int* error) {
  if (handle == kStandardOutput || handle == kStandardInput) {
    *error = EBADF;
    return -1;
  }
  const OpenFile& file = files_.at(handle);
  if (Injected(Op::kRead, file.path, error)) return -1;
  const Node* node = Find(file.path);
  const auto start = static_cast<std::size_t>(offset);
  if (node == nullptr || start >= node->bytes.size()) return 0;
  const std::size_t count = std::min(size, node->bytes.size() - start);
  std::memcpy(data, node->bytes.data() + start, count);
  return static_cast<long>(count);
}

long FakePlatform::Write(int handle, const char* data, std::size_t size, int* error) {
  if (handle == kStandardOutput) {
    stdout_.append(data, size);
    return static_cast<long>(size);
  }
  OpenFile& file = files_.at(handle);
  std::size_t count = size;
  int injected = 0;
  if (Injected(Op::kWrite, file.path, &injected)) {
    if (injected != 0) {
      *error = injected;
      return -1;
    }
    count = size / 2;  // a disk that filled up part way
  }
  Node* node = Find(file.path);
  if (node == nullptr) return static_cast<long>(count);  // written to a removed file
  if (node->bytes.size() < file.position + count) node->bytes.resize(file.position + count);
  std::memcpy(node->bytes.data() + file.position, data, count);
  file.position += count;
  node->modified = clock_++;
  return static_cast<long>(count);
}

bool FakePlatform::Truncate(int handle, std::int64_t length, int* error) {
  const OpenFile& file = files_.at(handle);
  if (Injected(Op::kTruncate, file.path, error)) return false;
  if (Node* node = Find(file.path)) {
    node->bytes.resize(static_cast<std::size_t>(length));
    node->modified = clock_++;
  }
  return true;
}

bool FakePlatform::SeekToEnd(int handle, int* /*error*/) {
  if (handle == kStandardOutput) return true;
  OpenFile& file = files_.at(handle);
  const Node* node = Find(file.path);
  file.position = node == nullptr ? 0 : node->bytes.size();
  return true;
}

bool FakePlatform::Sync(int handle, int* error) {
  if (handle == kStandardOutput) return true;
  return !Injected(Op::kSync, files_.at(handle).path, error);
}

bool FakePlatform::Close(int handle, int* error) {
  const auto found = files_.find(handle);
  if (found == files_.end()) {
    *error = EBADF;
    return false;
  }
  const std::string path = found->second.path;
  files_.erase(found);
  return !Injected(Op::kClose, path, error);
}

bool FakePlatform::StatHandle(int handle, FileStatus* status, int* error) {
  if (handle == kStandardOutput || handle == kStandardInput) {
    *status = FileStatus{};
    return true;
  }
  return Stat(files_.at(handle).path, status, error);
}

bool FakePlatform::IsRegularFile(int handle) {
  return handle != kStandardOutput && handle != kStandardInput;
}

bool FakePlatform::IsCharacterDevice(int /*handle*/) { return false; }

bool FakePlatform::Stat(const std::string& path, FileStatus* status, int* error) {
  const Node* node = Find(path);
  if (node == nullptr) {
    *error = ENOENT;
    return false;
  }
  status->is_directory = node->is_directory;
  status->read_only = node->read_only;
  status->device = 1;
  status->inode = node->inode;
  status->size = static_cast<std::int64_t>(node->bytes.size());
  status->modified_ns = node->modified;
  return true;
}

bool FakePlatform::Remove(const std::string& path, int* error) {
  if (Injected(Op::kRemove, path, error)) return false;
  const auto found = nodes_.find(Normal(path));
  if (found == nodes_.end()) {
    *error = ENOENT;
    return false;
  }
  if (found->second.is_directory) {
    *error = EISDIR;
    return false;
  }
  if (found->second.read_only) {
    *error = EACCES;
    return false;
  }
  nodes_.erase(found);
  order_.erase(std::find(order_.begin(), order_.end(), Normal(path)));
  return true;
}

// The new name gets a copy of the node; the program never writes a file
// through one name after linking it, so a copy behaves like a link here.
bool FakePlatform::Link(const std::string& existing, const std::string& name, int* error) {
  if (Injected(Op::kLink, name, error)) return false;
  if (!links_supported_) {
    *error = EPERM;
    return false;
  }
  const Node* source = Find(existing);
  if (source == nullptr) {
    *error = ENOENT;
    return false;
  }
  if (Find(name) != nullptr) {
    *error = EEXIST;
    return false;
  }
  if (!ParentIsDirectory(name)) {
    *error = ENOENT;
    return false;
  }
  const Node copy = *source;
  Create(name) = copy;
  return true;
}

bool FakePlatform::SyncDirectory(const std::string& path, int* error) {
  return !Injected(Op::kSync, path, error);
}

int FakePlatform::OpenDirectory(const std::string& path, int* error) {
  if (Injected(Op::kOpenDirectory, path, error)) return -1;
  const std::string directory = Normal(path);
  if (!directory.empty()) {
    const Node* node = Find(directory);
    if (node == nullptr || !node->is_directory) {
      *error = node == nullptr ? ENOENT : ENOTDIR;
      return -1;
    }
  }
  std::vector<std::string> names;
  for (const std::string& entry : order_) {
    if (Parent(entry) != directory) continue;
    names.push_back(directory.empty() ? entry : entry.substr(directory.size() + (directory == "/" ? 0 : 1)));
  }
  std::reverse(names.begin(), names.end());  // handed out from the back
  const int handle = next_handle_++;
  listings_[handle] = std::move(names);
  return handle;
}

bool FakePlatform::ReadDirectory(int handle, std::string* name) {
  std::vector<std::string>& names = listings_.at(handle);
  if (names.empty()) return false;
  *name = names.back();
  names.pop_back();
  return true;
}

void FakePlatform::CloseDirectory(int handle) { listings_.erase(handle); }

bool FakePlatform::TakeInterrupt() {
  const bool pending = interrupt_pending_;
  interrupt_pending_ = false;
  return pending;
}

}  // namespace mailsift
