#pragma once
// The files the framework keeps for the program (settings, downloads, the
// instance lock) are regular files and nothing else: a symbolic link or a
// special file planted at such a name is never opened for what it leads to.

#include <sys/types.h>

#include <string>

namespace posix {

struct OpenedFile {
  int fd = -1;    // blocking and close-on-exec; -1 when nothing was opened
  int error = 0;  // why nothing was opened; 0 then means there was nothing to read
};

// Opens path as open(2) would with these flags (an access mode, O_CREAT,
// O_EXCL, O_TRUNC), but only ever a regular file of that one name. Anything
// else planted there (a symbolic link, even to a regular file, a FIFO, a
// socket, a second name of another file) is never opened for what it leads
// to: reading finds nothing there, writing removes it and makes a new file
// in its place. A device node is never removed: reading finds nothing,
// writing gives EPERM. A folder gives EISDIR, and an exclusive creation
// EEXIST on anything at the name. Only the last component is looked at: a
// link higher up the path is followed.
OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

}  // namespace posix
