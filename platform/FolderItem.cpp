#include "platform/FolderItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TreeRemoval.h"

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

std::string FolderItem::ShellPath() const {
  // Inside single quotes a shell takes every character as it is, except the
  // quote itself, which is closed, escaped and reopened.
  std::string quoted = "'";
  for (char c : path_) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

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

}  // namespace platform
