#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FolderLock::FolderLock(Ref<FolderItem> folder) {
  const std::string& path = folder->NativePath();
  // O_DIRECTORY refuses anything else at the name, a named pipe included,
  // before it is opened.
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd_ < 0 ? errno : 0;
  while (!error && flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error) {
    if (fd_ >= 0) close(fd_);
    throw IOException(error, "cannot lock " + path + ": " + std::strerror(error));
  }
}

FolderLock::~FolderLock() { close(fd_); }

}  // namespace platform
