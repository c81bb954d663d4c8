#include "tools/ditto/FileTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/ditto/Unpack.h"

namespace ditto {

void FailOn(const std::string& what, const std::string& path) {
  throw UnpackError("cannot " + what + " " + path + ": " + std::strerror(errno));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) FailOn("list", folder);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = errno;
  closedir(dir);
  if (error) {
    errno = error;
    FailOn("list", folder);
  }
  return names;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    FailOn("remove", path);
  }
  if (S_ISDIR(st.st_mode)) {
    // A folder unpacked without write or search permission goes too.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(path.c_str(), st.st_mode | S_IRWXU);
    for (const std::string& name : FolderEntries(path)) RemoveTree(path + "/" + name);
    if (rmdir(path.c_str()) != 0) FailOn("remove", path);
  } else if (unlink(path.c_str()) != 0) {
    FailOn("remove", path);
  }
}

}  // namespace ditto
