#pragma once
// Renaming that never replaces what is at the new name.

namespace posix {

// renameat(2) from (fromFolder, from) to (toFolder, to), but fails with
// EEXIST when anything is at to. On a file system that cannot refuse within
// the rename itself, a look comes first, which leaves a moment in which
// another process may put something there. Returns false with errno set.
bool RenameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to);

}  // namespace posix
