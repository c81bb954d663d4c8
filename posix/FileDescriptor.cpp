#include "posix/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace posix {

FileDescriptor::~FileDescriptor() {
  if (fd_ < 0) return;
  // Closed on error paths too, which must still see the error that led there.
  const int error = errno;
  close(fd_);
  errno = error;
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  FileDescriptor old(std::exchange(fd_, other.release()));
  return *this;
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

}  // namespace posix
