#pragma once
// Moving an unpacked tree into the target folder, merging with what it holds.

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

namespace ditto {

// What a folder of the archive is given once everything is in place: it is
// unpacked writable, so that its entries can be moved in and out until then.
struct FolderAttributes {
  std::string path;   // inside the target folder
  mode_t mode;        // permission bits
  timespec times[2];  // access, modification; UTIME_OMIT when unknown
};

// Moves every entry of tree into folder: an entry that folder lacks moves in
// whole, a folder that meets a folder is merged into it, and any other entry
// replaces the one of the same name, which moves into old. Then gives the
// archive's folders their attributes. Symbolic links already in folder are
// replaced, never followed.
//
// On a failure every step is undone and UnpackError is thrown.
void MoveIntoPlace(const std::string& tree, const std::string& folder, const std::string& old,
                   const std::vector<FolderAttributes>& folders);

}  // namespace ditto
