#pragma once
// A file replaced in one step that survives a power cut: a new file is
// written beside it and renamed over it. Until the rename the old file is
// untouched, and after it the new one is on the disk; no reader ever sees
// half of either. Private to the framework layer.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <string>

namespace platform {

struct NewFile {
  int fd = -1;       // read and write, close-on-exec, at the first byte
  std::string path;  // empty when nothing was made
  int error = 0;     // why nothing was made
};

// Makes a new file under a unique name in target's folder, holding a copy of
// the bytes and the permissions of the regular file at target, or nothing
// when there is none or something else is there (a link, a special file, a
// second name of another file: the rename replaces it, it is never opened).
// Refuses up front, before making anything, what would stop the rename or
// the removal of the new file later: a folder at target (EISDIR), an
// immutable or append-only target or folder (EPERM).
NewFile CreateReplacement(const std::string& target);

// Syncs and closes the new file, renames it over target and syncs the folder.
// Returns 0 or the errno of the first failure; the new file is gone either
// way, and after a failure before the rename target is as it was.
int PutInPlace(NewFile& file, const std::string& target);

// Closes and removes the new file; target is left as it was.
void Discard(NewFile& file);

}  // namespace platform
