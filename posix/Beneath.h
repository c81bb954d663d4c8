#pragma once
// Reaching a folder below another one without ever leaving it: no symbolic
// link is followed and no ".." climbs, whatever the path says or whoever
// swaps entries meanwhile.

#include <string>

#include "posix/FileDescriptor.h"

namespace posix {

// Opens the folder at path beneath the open folder `folder`, as a place to
// resolve names from with the *at(2) calls (O_PATH where the system has it,
// so searching the folders on the way is all it needs): path is relative,
// "" or "." being folder itself. Fails with EXDEV when
// path is absolute or holds a ".." component, and with ELOOP or ENOTDIR
// when any component is a symbolic link or no folder. Returns no descriptor
// then, with errno set.
FileDescriptor OpenFolderBeneath(int folder, const std::string& path);

}  // namespace posix
