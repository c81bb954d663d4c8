#pragma once
// The names in a folder.

#include <string>
#include <vector>

namespace posix {

// Adds the names in the open folder `folder`, without "." and "..", to names;
// folder's own position is left alone. Returns false with errno set, names
// then holding those read before the failure.
bool ListFolderAt(int folder, std::vector<std::string>& names);

// The same for the folder at path, which may be reached through symbolic
// links.
bool ListFolder(const std::string& path, std::vector<std::string>& names);

}  // namespace posix
