/*
 * Wraps folder listing, tree removal, opening and syncing so that each failure becomes an
 * UnpackError carrying errno's text, built by FailOn. RemoveTree opens the parent once and hands
 * the last component to RemoveTreeAt, so the removal below works through that descriptor.
 */
#include "tools/ditto/FileTree.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tools/ditto/Unpack.h"

#include "posix/FolderListing.h"
#include "posix/Sync.h"
#include "posix/TreeRemoval.h"

namespace ditto {

void FailOn(const std::string& what, const std::string& path) {
  throw UnpackError("cannot " + what + " " + path + ": " + std::strerror(errno));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (!posix::ListFolder(folder, names)) FailOn("list", folder);
  return names;
}

void RemoveTree(const std::string& path) {
  // For "a/b/c", start is 4, the parent is "a/b/" and the name is "c".
  const std::size_t start = path.rfind('/') + 1;  // 0 without a slash
  const std::string parent = path.substr(0, start);
  const posix::FileDescriptor folder(
      open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    // A missing parent means path is already gone, which counts as removed.
    if (errno == ENOENT) return;
    FailOn("remove", path);
  }
  // For messages, the parent loses its trailing slash, or is "." when path had no slash.
  RemoveTreeAt(folder.get(), start == 0 ? "." : path.substr(0, start - 1), path.substr(start));
}

void RemoveTreeAt(int folder, const std::string& folderPath, const std::string& name) {
  const posix::RemovalFailure failure = posix::RemoveTreeAt(folder, name);
  // Missing can only be name itself, which is then gone already.
  if (failure.error == 0 || failure.error == ENOENT) return;
  // FailOn reads errno, so the failure's error is put there first.
  errno = failure.error;
  FailOn("remove", folderPath + "/" + failure.entry);
}

posix::FileDescriptor OpenFolder(const std::string& path) {
  posix::FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) FailOn("open", path);
  return folder;
}

void SyncFolder(const std::string& path) {
  if (!posix::SyncFolder(path)) FailOn("write to disk", path);
}

}  // namespace ditto
