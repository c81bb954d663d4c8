#pragma once
// The staging folder: where an archive is unpacked before its entries are
// moved into place. It lies inside the target folder itself, so that every
// move into place is a rename(2) within one file system, and the target's
// parent need not be writable.

#include <string>
#include <string_view>

namespace ditto {

// A staging folder is recognised by its name's prefix together with a marker
// file inside it that only this program writes. The marker stays locked while
// the run that made it lasts, so that a later run removes only the staging
// folders of runs that have ended.
class StagingFolder {
 public:
  static constexpr std::string_view kPrefix = ".ditto-staging-";

  // Makes a new staging folder inside folder, with the marker, an empty
  // "tree" for the unpacked entries and an empty "old" for the entries they
  // replace.
  explicit StagingFolder(const std::string& folder);
  // Removes the staging folder unless Remove has; errors are ignored.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string tree() const { return path_ + "/tree"; }
  std::string old() const { return path_ + "/old"; }

  // Removes the staging folder and everything in it; throws UnpackError.
  void Remove();

 private:
  std::string path_;
  int marker_ = -1;
};

// Removes from folder the staging folders of runs that have ended.
void RemoveLeftoverStaging(const std::string& folder);

}  // namespace ditto
