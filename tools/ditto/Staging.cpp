#include "tools/ditto/Staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/ditto/FileTree.h"
#include "tools/ditto/Unpack.h"

namespace ditto {

namespace {

constexpr const char* kMarkerName = "/owner";
constexpr std::string_view kMarkerText = "staging folder of the ditto stand-in\n";

// Whether the marker at path is one this program wrote and no running
// unpacking holds; the lock stays with the descriptor left in fd.
bool MarkerOfEndedRun(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char text[kMarkerText.size() + 1];
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         read(fd, text, sizeof text) == static_cast<ssize_t>(kMarkerText.size()) &&
         std::string_view(text, kMarkerText.size()) == kMarkerText &&
         flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

StagingFolder::StagingFolder(const std::string& folder) {
  std::string templ = folder + "/" + std::string(kPrefix) + "XXXXXX";
  if (!mkdtemp(templ.data())) FailOn("make a staging folder in", folder);
  path_ = templ;
  try {
    std::string marker = path_ + kMarkerName;
    marker_ = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Locked before it is written: a marker that reads right is never one of
    // a run still at work.
    if (marker_ < 0 || flock(marker_, LOCK_EX) != 0 ||
        write(marker_, kMarkerText.data(), kMarkerText.size()) !=
            static_cast<ssize_t>(kMarkerText.size())) {
      FailOn("write", marker);
    }
    if (mkdir(tree().c_str(), 0700) != 0) FailOn("make", tree());
    if (mkdir(old().c_str(), 0700) != 0) FailOn("make", old());
  } catch (...) {
    if (marker_ >= 0) close(marker_);
    try {
      RemoveTree(path_);
    } catch (const UnpackError&) {
      // The first failure is the one to tell.
    }
    throw;
  }
}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  try {
    Remove();
  } catch (const UnpackError&) {
    // Left for the next run, which recognises it.
  }
}

void StagingFolder::Remove() {
  std::string path = std::exchange(path_, {});
  // Removed under the lock, so that no other run takes it for a leftover.
  int marker = std::exchange(marker_, -1);
  try {
    RemoveTree(path);
  } catch (...) {
    close(marker);
    throw;
  }
  close(marker);
}

void RemoveLeftoverStaging(const std::string& folder) {
  // Housekeeping only: a leftover that cannot go stays for a later run, and
  // the unpacking does not depend on it.
  try {
    for (const std::string& name : FolderEntries(folder)) {
      if (!name.starts_with(StagingFolder::kPrefix)) continue;
      std::string path = folder + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      int marker = -1;
      try {
        if (MarkerOfEndedRun(path + kMarkerName, marker)) RemoveTree(path);
      } catch (const UnpackError&) {
      }
      if (marker >= 0) close(marker);
    }
  } catch (const UnpackError&) {
  }
}

}  // namespace ditto
