#include "platform/FolderItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Shell.h"

#include "internal/TreeRemoval.h"

namespace platform {

namespace {

bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

FolderItem::FolderItem(std::string nativePath) : path_(std::move(nativePath)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

Ref<FolderItem> FolderItem::Child(std::string_view name, bool) const {
  // Every entry here is a plain path, so an alias is resolved, if at all,
  // by the system when the path is used.
  if (!IsPlainComponent(name)) return nullptr;
  std::string path = path_;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return New<FolderItem>(std::move(path));
}

Ref<FolderItem> FolderItem::Parent() const {
  std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos || path_ == "/") return nullptr;
  return New<FolderItem>(slash == 0 ? "/" : path_.substr(0, slash));
}

bool FolderItem::Exists() const {
  struct stat st;
  return lstat(path_.c_str(), &st) == 0;
}

bool FolderItem::IsAlias() const {
  struct stat st;
  return lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool FolderItem::IsFolder() const {
  struct stat st;
  return stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64 FolderItem::Length() const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

std::string FolderItem::Name() const {
  if (path_ == "/") return path_;
  std::size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string FolderItem::ShellPath() const { return shell::Quoted(path_); }

void FolderItem::CreateAsFolder() { lastError_ = mkdir(path_.c_str(), 0755) == 0 ? 0 : errno; }

void FolderItem::Delete() {
  Ref<FolderItem> parent = Parent();
  if (!parent) {
    lastError_ = EINVAL;
    return;
  }
  int parentFd = open(parent->path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    lastError_ = errno;
    return;
  }
  lastError_ = RemoveTreeAt(parentFd, Name()).error;
  close(parentFd);
}

std::vector<std::string> FolderItem::ChildNames() {
  std::vector<std::string> names;
  DIR* dir = opendir(path_.c_str());
  if (!dir) {
    lastError_ = errno;
    return names;
  }
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  lastError_ = errno;
  closedir(dir);
  return names;
}

void FolderItem::Rename(std::string_view newName) {
  Ref<FolderItem> parent = Parent();
  if (!parent || !IsPlainComponent(newName)) {
    lastError_ = EINVAL;
    return;
  }
  std::string target = parent->Child(newName)->path_;
#ifdef __APPLE__
  int status = renamex_np(path_.c_str(), target.c_str(), RENAME_EXCL);
#else
  int status = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (status != 0 && errno == EINVAL) {
    // A file system that cannot refuse to replace in the rename itself: the
    // look beforehand leaves a moment in which another process may interfere.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      status = rename(path_.c_str(), target.c_str());
    }
  }
#endif
  lastError_ = status == 0 ? 0 : errno;
  if (status == 0) path_ = std::move(target);
}

}  // namespace platform
