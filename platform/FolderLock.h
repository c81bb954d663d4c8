#pragma once

#include "platform/FolderItem.h"

namespace platform {

// An exclusive lock on a folder, between processes. It is the kernel's
// (flock) on the folder itself, so it needs no file of its own and no write
// permission, and it goes with the last descriptor that holds it: a process
// that dies never leaves it behind. A command that a Shell runs sharing the
// lock holds it as well, and on alone when this process ends first.
class FolderLock : public Object {
 public:
  // Takes the lock of the folder at this entry, wherever a link to it
  // leads, waiting while another process holds it. Raises IOException when
  // the entry is no folder or cannot be locked.
  explicit FolderLock(Ref<FolderItem> folder);
  // Lets the lock go, unless a command still shares it.
  ~FolderLock() override;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  friend class Shell;
  int fd_ = -1;
};

}  // namespace platform
