#pragma once

#include "platform/FolderItem.h"

namespace platform {

// An exclusive lock on a file, between processes. It is the kernel's
// (flock): it goes with the last descriptor that holds it, so a process that
// dies never leaves it behind. A command that a Shell runs sharing the lock
// holds it as well, and on alone when this process ends first.
class FileLock : public Object {
 public:
  // Takes the lock of the folder at this entry, or of the file there, made
  // empty when it is missing, waiting while another process holds it.
  // Raises IOException when the file cannot be opened (a symbolic link to a
  // file is not followed), is no regular file, or cannot be locked.
  explicit FileLock(Ref<FolderItem> entry);
  // Lets the lock go, unless a command still shares it.
  ~FileLock() override;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  friend class Shell;
  int fd_ = -1;
};

}  // namespace platform
