/*
 * An entry is kept as a plain path string, and each question is answered by a fresh system call,
 * so nothing is cached and answers can change between calls. Queries signal failure through their
 * return value. CreateAsFolder, Delete, ChildNames and Rename store 0 or errno in lastError_ on
 * every path. Child and Parent build new entries by string work alone.
 */
#include "platform/FolderItem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/Shell.h"

#include "posix/FileDescriptor.h"
#include "posix/FolderListing.h"
#include "posix/Rename.h"
#include "posix/TreeRemoval.h"

namespace platform {

namespace {

bool IsPlainComponent(std::string_view name) {
  // The two-character view makes the NUL byte one of the searched characters; a plain literal
  // would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

// Trailing slashes are dropped so that Name and Parent see the last component; "/tmp//" becomes
// "/tmp", while "/" keeps its one slash.
FolderItem::FolderItem(std::string nativePath) : path_(std::move(nativePath)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

Ref<FolderItem> FolderItem::Child(std::string_view name, bool) const {
  // Every entry here is a plain path, so an alias is resolved, if at all,
  // by the system when the path is used.
  if (!IsPlainComponent(name)) return nullptr;
  std::string path = path_;
  // The root "/" already ends in a slash, so it gives "/name" rather than "//name"; an empty path
  // also gives "/name".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return New<FolderItem>(std::move(path));
}

Ref<FolderItem> FolderItem::Parent() const {
  std::size_t slash = path_.rfind('/');
  // A path with no slash, such as "a", has no parent, and neither does the root; "/a" gives "/".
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

std::string FolderItem::ShellPath() const { return shell::Quoted(path_); }

void FolderItem::CreateAsFolder() { lastError_ = mkdir(path_.c_str(), 0755) == 0 ? 0 : errno; }

void FolderItem::Delete() {
  Ref<FolderItem> parent = Parent();
  if (!parent) {
    lastError_ = EINVAL;
    return;
  }
  const posix::FileDescriptor parentFd(
      open(parent->path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  lastError_ = parentFd ? posix::RemoveTreeAt(parentFd.get(), Name()).error : errno;
}

std::vector<std::string> FolderItem::ChildNames() {
  std::vector<std::string> names;
  lastError_ = posix::ListFolder(path_, names) ? 0 : errno;
  return names;
}

void FolderItem::Rename(std::string_view newName) {
  Ref<FolderItem> parent = Parent();
  if (!parent || !IsPlainComponent(newName)) {
    lastError_ = EINVAL;
    return;
  }
  std::string target = parent->Child(newName)->path_;
  if (!posix::RenameWithoutReplacing(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str())) {
    lastError_ = errno;
    return;
  }
  lastError_ = 0;
  path_ = std::move(target);
}

}  // namespace platform
