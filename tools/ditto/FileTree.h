#pragma once
// File-system helpers that never follow symbolic links below the path given.

#include <string>
#include <vector>

#include "posix/FileDescriptor.h"

namespace ditto {

// The names in folder, without "." and "..". Throws UnpackError.
std::vector<std::string> FolderEntries(const std::string& folder);

// Removes path and everything below it, if it exists; throws UnpackError.
void RemoveTree(const std::string& path);

// Removes the entry name of the open folder `folder`, at folderPath, and
// everything below it, if it exists; never follows a symbolic link. Throws
// UnpackError.
void RemoveTreeAt(int folder, const std::string& folderPath, const std::string& name);

// The folder at path, open for reading; throws UnpackError.
posix::FileDescriptor OpenFolder(const std::string& path);

// Puts the names in the folder at path on disk; throws UnpackError.
void SyncFolder(const std::string& path);

// Throws UnpackError saying that doing what on path failed, with errno's text.
[[noreturn]] void FailOn(const std::string& what, const std::string& path);

}  // namespace ditto
