/*
 * Lists a folder's entries, either from an open descriptor or from a path. ListFolderAt reads
 * through a descriptor of its own, so the caller's position is untouched; ListFolder opens the
 * path and passes it on.
 */
#include "posix/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "posix/FileDescriptor.h"

namespace posix {

bool ListFolderAt(int folder, std::vector<std::string>& names) {
  // A descriptor of its own for the listing, which closedir takes with it.
  FileDescriptor own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own) return false;
  DIR* dir = fdopendir(own.get());
  if (!dir) return false;
  // From here the DIR owns the descriptor and closedir closes it.
  own.release();
  // readdir returns null both at the end and on failure; only a nonzero errno, cleared before each
  // call, tells them apart.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Kept across closedir, which could change it.
  const int error = errno;
  closedir(dir);
  errno = error;
  return error == 0;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  const FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && ListFolderAt(folder.get(), names);
}

}  // namespace posix
