#include "posix/TreeRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "posix/FileDescriptor.h"
#include "posix/FolderListing.h"

namespace posix {

namespace {

// A folder on the way down: only the innermost one is held open, the others
// are known by name and identity, to climb back to through "..".
struct Level {
  std::string name;
  dev_t device;
  ino_t inode;
  std::vector<std::string> pending;  // entries still to remove, the next last
};

class Removal {
 public:
  Removal(int top, std::string name) : top_(top), name_(std::move(name)) {}

  RemovalFailure Run() {
    struct stat st;
    if (fstatat(top_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno, name_};
    if (!S_ISDIR(st.st_mode)) {
      return unlinkat(top_, name_.c_str(), 0) == 0 ? RemovalFailure{}
                                                   : RemovalFailure{errno, name_};
    }
    if (!Enter(top_, name_, st)) return first_;
    while (!levels_.empty()) {
      if (levels_.back().pending.empty()) {
        if (!Leave()) break;
        continue;
      }
      const std::string child = std::move(levels_.back().pending.back());
      levels_.back().pending.pop_back();
      RemoveChild(child);
    }
    return first_;
  }

 private:
  // The path of name in the current folder, as the report shows it.
  std::string PathOf(const std::string& name) const {
    std::string path;
    for (const Level& level : levels_) path += level.name + "/";
    return path + name;
  }

  // Keeps the first failure. A child's entry that is missing vanished
  // meanwhile, which counts as removed; only name itself may report it.
  void Fail(int error, const std::string& name) {
    if (first_.error || (error == ENOENT && !levels_.empty())) return;
    first_ = {error, PathOf(name)};
  }

  void RemoveChild(const std::string& name) {
    struct stat st;
    if (fstatat(current_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail(errno, name);
    } else if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(current_.get(), name.c_str(), 0) != 0) Fail(errno, name);
    } else {
      Enter(current_.get(), name, st);
    }
  }

  // Opens the folder name of parent, st being what was found there, and
  // lists it; it becomes the current folder. Returns false, with the failure
  // noted, when it cannot be opened or listed: it then stays as it is.
  bool Enter(int parent, const std::string& name, const struct stat& st) {
    // Should this fail, opening or removing what is inside tells why. Without
    // following: a link put in the folder's place meanwhile keeps its
    // target's permissions.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
      fchmodat(parent, name.c_str(), (st.st_mode | S_IRWXU) & 07777, AT_SYMLINK_NOFOLLOW);
    }
    FileDescriptor fd(
        openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    Level level{name, 0, 0, {}};
    if (!fd || fstat(fd.get(), &opened) != 0 || !ListFolderAt(fd.get(), level.pending)) {
      Fail(errno, name);
      return false;
    }
    level.device = opened.st_dev;
    level.inode = opened.st_ino;
    // Taken from the back, so in the order the folder lists them.
    std::ranges::reverse(level.pending);
    levels_.push_back(std::move(level));
    current_ = std::move(fd);
    return true;
  }

  // Climbs from the emptied current folder to its parent and removes it.
  // Returns false when the way up is gone or leads elsewhere than the folder
  // it was entered from, which ends the walk.
  bool Leave() {
    const Level left = std::move(levels_.back());
    levels_.pop_back();
    FileDescriptor parent;
    if (!levels_.empty()) {
      parent = FileDescriptor(openat(current_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat st;
      const bool climbed = parent && fstat(parent.get(), &st) == 0;
      if (!climbed || st.st_dev != levels_.back().device || st.st_ino != levels_.back().inode) {
        // Not a vanished entry: the folders above stay, so this must show.
        const int error = climbed || errno == ENOENT ? ESTALE : errno;
        if (!first_.error) first_ = {error, PathOf(left.name)};
        return false;
      }
    }
    current_ = std::move(parent);
    const int at = levels_.empty() ? top_ : current_.get();
    if (unlinkat(at, left.name.c_str(), AT_REMOVEDIR) != 0) Fail(errno, left.name);
    return true;
  }

  int top_;
  std::string name_;
  std::vector<Level> levels_;
  FileDescriptor current_;  // the innermost of levels_
  RemovalFailure first_;
};

}  // namespace

RemovalFailure RemoveTreeAt(int folder, const std::string& name) {
  return Removal(folder, name).Run();
}

}  // namespace posix
