/*
 * Renames without replacing, through the system's exclusive rename. Where renameat2 rejects the
 * flag with EINVAL, the target is looked up first and a plain renameat follows.
 */
#include "posix/Rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace posix {

bool RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
#ifdef __APPLE__
  return renameatx_np(fromFolder, from, toFolder, to, RENAME_EXCL) == 0;
#else
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat st;
  if (fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only a missing target lets the plain rename run; any other lookup error is returned.
  return errno == ENOENT && renameat(fromFolder, from, toFolder, to) == 0;
#endif
}

}  // namespace posix
