#pragma once
// Removal of an entry with everything below it, through descriptors.

#include <string>

namespace posix {

// What kept part of a tree from going.
struct RemovalFailure {
  int error = 0;  // errno's code; 0 when everything went
  // The entry it concerns, as a path from the folder the removal started in.
  std::string entry;
};

// Removes the entry name (one path component) of the open folder `folder`,
// a folder with all it holds. A symbolic link met anywhere, even one swapped
// in while the walk runs, is removed itself and never followed. A folder its
// owner may not read, write or enter is given that permission first, so that
// read-only folders unpacked from an archive go too. What cannot go stays,
// with the folders above it, while the rest goes; the first failure is
// returned. An entry below name that vanishes meanwhile counts as removed.
//
// However deep the tree, the walk holds no more than three descriptors at a
// time. A folder moved elsewhere while the walk is inside it stops the walk
// with ESTALE, before anything outside the tree can be touched.
RemovalFailure RemoveTreeAt(int folder, const std::string& name);

}  // namespace posix
