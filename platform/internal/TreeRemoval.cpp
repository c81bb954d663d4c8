#include "internal/TreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace platform {

namespace {

RemovalFailure FailedOn(const std::string& path) { return {errno, path}; }

// path is name as the caller's report shows it.
RemovalFailure RemoveEntry(int parent, const char* name, const std::string& path) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FailedOn(path);
  if (!S_ISDIR(st.st_mode)) {
    return unlinkat(parent, name, 0) == 0 ? RemovalFailure{} : FailedOn(path);
  }

  // Should this fail, opening or removing what is inside tells why. Without
  // following: a link put in the folder's place meanwhile keeps its target's
  // permissions.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) {
    fchmodat(parent, name, (st.st_mode | S_IRWXU) & 07777, AT_SYMLINK_NOFOLLOW);
  }
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailedOn(path);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    RemovalFailure failure = FailedOn(path);
    close(fd);
    return failure;
  }
  RemovalFailure first;
  while (dirent* entry = readdir(dir)) {
    std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    RemovalFailure failure = RemoveEntry(fd, entry->d_name, path + "/" + entry->d_name);
    // Only a child's own entry can be missing: deeper ones were let pass below.
    if (failure.error != ENOENT && !first.error) first = std::move(failure);
  }
  closedir(dir);
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && !first.error) first = FailedOn(path);
  return first;
}

}  // namespace

RemovalFailure RemoveTreeAt(int folder, const std::string& name) {
  return RemoveEntry(folder, name.c_str(), name);
}

}  // namespace platform
