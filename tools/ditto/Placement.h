#pragma once
// Moving an unpacked tree into the target folder, merging with what it holds.

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/ditto/Journal.h"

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
// Every change is recorded in journal before it is made, and the journal is
// completed at the end, once the changes are on the disk. On a failure
// UnpackError is thrown, and what was changed stays for UndoMoveIntoPlace.
void MoveIntoPlace(const std::string& tree, const std::string& folder, const std::string& old,
                   Journal& journal, const std::vector<FolderAttributes>& folders);

// The folders an undo works in, open; their paths name them in messages.
struct UndoFolders {
  int tree, folder, old;
  std::string folderPath, oldPath;
};

// Undoes the steps of a move into place, latest first, as far as they were
// taken: an entry is taken back from folder into tree only while it is still
// the one moved in, and an original is put back from old only where its
// place is free. Every path is reached beneath folder and tree without
// following a symbolic link, and nothing through one is changed. Can be
// repeated after an interruption. Returns a message for each step that could
// not be undone.
std::vector<std::string> UndoMoveIntoPlace(const UndoFolders& folders,
                                           const std::vector<Step>& steps);

}  // namespace ditto
