/*
 * Wrappers over fsync of a folder, opened here and closed on return, and over syncfs.
 */
#include "posix/Sync.h"

#include <fcntl.h>
#include <unistd.h>

#include "posix/FileDescriptor.h"

namespace posix {

bool SyncFolder(const std::string& path) {
  const FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && fsync(folder.get()) == 0;
}

bool SyncFileSystem(int fd) { return syncfs(fd) == 0; }

}  // namespace posix
