#pragma once
// The journal of a move into place: each change to the target folder is
// written to a file in the staging folder, and is on disk, before it is
// made, so that the run after one that was killed half-way can undo it.

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

#include "posix/FileDescriptor.h"

namespace ditto {

// One change to the target folder. The entry it concerns is known by its
// device and inode besides its path: what is found at the path later is
// undone only while it is still that very entry.
struct Step {
  enum class Kind {
    Added,     // the tree's entry moved in where nothing was
    Replaced,  // the entry there moved to old under aside, then the tree's moved in
    Restyled,  // the folder there before was given the archive's attributes
  } kind;
  std::string path;  // inside the target folder
  dev_t device = 0;  // Added, Replaced: of the entry moved in; Restyled: of the folder
  ino_t inode = 0;
  std::string aside = {};  // Replaced
  mode_t mode = 0;         // Restyled: the permission bits before
  timespec times[2] = {};  // Restyled: the access and modification times before
};

class Journal {
 public:
  // Starts the journal of the staging folder at staging, which has none yet;
  // throws UnpackError. A staging folder without a journal changed nothing.
  explicit Journal(const std::string& staging);

  // Appends steps, and returns once they are on disk; throws UnpackError.
  void Record(const std::vector<Step>& steps);
  // Appends the mark that every step is taken and stays; throws UnpackError.
  void Complete();

  struct Contents {
    std::vector<Step> steps;
    bool complete = false;
  };
  // What the journal of the open staging folder `staging` holds; nothing
  // when it has none. Throws UnpackError, also when a record names a path
  // that is not a plain one below the target folder (absolute, or with an
  // empty, "." or ".." component) or an aside name that is no decimal
  // number: then no step of it is to be undone.
  static Contents Read(int staging);

 private:
  void Append(const std::string& lines);

  std::string path_;
  posix::FileDescriptor fd_;
};

}  // namespace ditto
