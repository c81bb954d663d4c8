#include "posix/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/FileDescriptor.h"

namespace posix {

namespace {

enum class Kind { Regular, Folder, Device, Planted };

// Planted: what anyone who may write the folder can put at a name to lead
// us elsewhere: a symbolic link, a FIFO, a socket, a second name of a file.
Kind KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Kind::Device;
  if (S_ISREG(st.st_mode) && st.st_nlink <= 1) return Kind::Regular;
  return Kind::Planted;
}

OpenedFile Failed() { return {-1, errno}; }

}  // namespace

OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  struct stat st;
  // Looked at before opening: opening a FIFO or a device can itself do harm.
  bool present = lstat(path.c_str(), &st) == 0;
  Kind kind = present ? KindOf(st) : Kind::Regular;
  if (kind == Kind::Regular || kind == Kind::Folder) {
    // O_NOFOLLOW and O_NONBLOCK hold against a swap since the look: a link
    // then fails with ELOOP, a FIFO cannot keep the open waiting. O_TRUNC
    // waits until the file is known to be one to shorten.
    FileDescriptor fd(
        open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) {
      const int error = errno;
      present = lstat(path.c_str(), &st) == 0;
      if (!present || (flags & O_EXCL)) return {-1, error};
      kind = KindOf(st);
      if (kind == Kind::Regular || kind == Kind::Folder) return {-1, error};
    } else if (fstat(fd.get(), &st) != 0) {
      return Failed();
    } else {
      kind = KindOf(st);
      if (kind == Kind::Regular) {
        if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return Failed();
        if ((flags & O_TRUNC) && ftruncate(fd.get(), 0) != 0) return Failed();
        return {fd.release(), 0};
      }
      if (kind == Kind::Folder) return {-1, EISDIR};
    }
  }

  // Something other than a regular file or a folder is at the name.
  if (flags & O_EXCL) return {-1, EEXIST};
  if ((flags & O_ACCMODE) == O_RDONLY) return {};
  // Only the system's administrator makes device nodes; one here was meant.
  if (kind == Kind::Device) return {-1, EPERM};
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Failed();
  // Exclusive: whatever slips in after the unlink is refused, never followed.
  const int made =
      open(path.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  return made < 0 ? Failed() : OpenedFile{made, 0};
}

}  // namespace posix
