#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileLock::FileLock(Ref<FolderItem> entry) {
  const std::string& path = entry->NativePath();
  // A folder is locked as it is, wherever a link to it leads: it needs no
  // file of its own, and no write permission. A file is never followed
  // through a link, and opened non-blocking, so that a named pipe planted
  // here cannot hold the open.
  const bool folder = entry->IsFolder();
  fd_ = folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  int error = fd_ < 0 ? errno : 0;
  struct stat st;
  if (!error && fstat(fd_, &st) != 0) error = errno;
  if (!error && !S_ISREG(st.st_mode) && !(folder && S_ISDIR(st.st_mode))) error = EINVAL;
  while (!error && flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error) {
    if (fd_ >= 0) close(fd_);
    throw IOException(error, "cannot lock " + path + ": " + std::strerror(error));
  }
}

FileLock::~FileLock() { close(fd_); }

}  // namespace platform
