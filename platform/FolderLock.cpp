#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/FileDescriptor.h"

namespace platform {

FolderLock::FolderLock(Ref<FolderItem> folder) {
  const std::string& path = folder->NativePath();
  // O_DIRECTORY refuses anything else at the name, a named pipe included,
  // before it is opened.
  posix::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = fd ? 0 : errno;
  while (!error && flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error) throw IOException(error, "cannot lock " + path + ": " + std::strerror(error));
  fd_ = fd.release();
}

FolderLock::~FolderLock() { close(fd_); }

}  // namespace platform
