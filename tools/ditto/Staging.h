#pragma once
// The staging folder: where an archive is unpacked before its entries are
// moved into place. It lies inside the target folder itself, so that every
// move into place is a rename(2) within one file system, and the target's
// parent need not be writable.

#include <string>
#include <string_view>

#include "posix/FileDescriptor.h"

namespace ditto {

// A staging folder is recognised by its name's prefix together with a marker
// file inside it that only this program writes. The marker stays locked while
// the run that made it lasts, so that a later run clears only the staging
// folders of runs that have ended.
//
// Clearing a staging folder first undoes, from its journal, what its run
// moved into place, unless that run completed. It is kept, and stderr says
// so, while it holds an original that could not be put back.
//
// Whoever may write the target folder may put a lookalike there, and the
// unpacking may run with more rights than they have. So a staging folder is
// trusted only when it, its "tree" and its "old" are real folders, not
// links, of the effective user's own, and its journal only when every
// record is one this program writes; otherwise the staging folder is kept
// untouched, nothing of its journal is undone, and stderr says why.
class StagingFolder {
 public:
  static constexpr std::string_view kPrefix = ".ditto-staging-";

  // Makes a new staging folder inside folder, with the marker, an empty
  // "tree" for the unpacked entries and an empty "old" for the entries they
  // replace; the journal is started when the entries move into place.
  explicit StagingFolder(const std::string& folder);
  // Clears the staging folder unless Remove has removed it; errors are
  // ignored.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string tree() const { return path_ + "/tree"; }
  std::string old() const { return path_ + "/old"; }

  // Removes the staging folder and everything in it, once what it holds is
  // no longer needed; throws UnpackError.
  void Remove();

 private:
  std::string folder_, path_;
  posix::FileDescriptor marker_;
};

// Clears from folder the staging folders of runs that have ended.
void ClearLeftoverStaging(const std::string& folder);

}  // namespace ditto
