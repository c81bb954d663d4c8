#pragma once
// Where an archive entry would land, judged from its name and link target
// alone, before anything is written.

#include <string>
#include <string_view>

namespace ditto {

// The entry's path inside the folder: its components joined by "/", with
// empty and "." components dropped; empty for the folder itself. Throws
// UnpackError with the reason when the name is absolute or climbs with "..".
std::string FolderRelativePath(std::string_view entryName);

// Throws UnpackError with the reason when a symbolic link at linkPath (as
// FolderRelativePath gives it) pointing to target could lead outside the
// folder.
void CheckLinkTarget(std::string_view linkPath, std::string_view target);

}  // namespace ditto
