#pragma once
// Bringing what was written to disk.

#include <string>

namespace posix {

// fsync(2) of the folder at path, which puts its entries' names on disk.
// Returns false with errno set.
bool SyncFolder(const std::string& path);

// syncfs(2) of the file system that holds the open file fd: everything
// written to it so far is on disk. Returns false with errno set.
bool SyncFileSystem(int fd);

}  // namespace posix
