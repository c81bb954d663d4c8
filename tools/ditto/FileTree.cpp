#include "tools/ditto/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/ditto/Unpack.h"

#include "internal/TreeRemoval.h"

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
  const std::size_t start = path.rfind('/') + 1;  // 0 without a slash
  const std::string parent = path.substr(0, start);
  const int folder =
      open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (errno == ENOENT) return;
    FailOn("remove", path);
  }
  const platform::RemovalFailure failure = platform::RemoveTreeAt(folder, path.substr(start));
  close(folder);
  // Missing can only be path itself, which is then gone already.
  if (failure.error == 0 || failure.error == ENOENT) return;
  errno = failure.error;
  FailOn("remove", parent + failure.entry);
}

}  // namespace ditto
