#include "tools/ditto/Staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tools/ditto/FileTree.h"
#include "tools/ditto/Journal.h"
#include "tools/ditto/Placement.h"
#include "tools/ditto/Unpack.h"

namespace ditto {

namespace {

constexpr std::string_view kMarkerName = "owner";
constexpr std::string_view kMarkerText = "staging folder of the ditto stand-in\n";

std::string MarkerOf(const std::string& path) { return path + "/" + std::string(kMarkerName); }

// Whether the marker at path is one this program wrote and no running
// unpacking holds; the lock stays with the descriptor left in fd.
bool MarkerOfEndedRun(const std::string& path, posix::FileDescriptor& fd) {
  fd = posix::FileDescriptor(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  char text[kMarkerText.size() + 1];
  return fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         read(fd.get(), text, sizeof text) == static_cast<ssize_t>(kMarkerText.size()) &&
         std::string_view(text, kMarkerText.size()) == kMarkerText &&
         flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// The marker goes last, so that a removal cut short leaves a staging folder
// that the next run still recognises.
void RemoveStaging(const std::string& path) {
  for (const std::string& name : FolderEntries(path)) {
    if (name != kMarkerName) RemoveTree(path + "/" + name);
  }
  RemoveTree(path);
}

void Clear(const std::string& path, const std::string& folder) {
  try {
    const Journal::Contents journal = Journal::Read(path);
    if (!journal.complete && !journal.steps.empty()) {
      const std::string old = path + "/old";
      for (const std::string& failure :
           UndoMoveIntoPlace(path + "/tree", folder, old, journal.steps)) {
        std::fprintf(stderr, "ditto: %s\n", failure.c_str());
      }
      if (!FolderEntries(old).empty()) {
        throw UnpackError("it holds entries of " + folder + " that could not be put back");
      }
    }
  } catch (const UnpackError& error) {
    std::fprintf(stderr, "ditto: %s is kept: %s\n", path.c_str(), error.what());
    return;
  }
  RemoveStaging(path);
}

}  // namespace

StagingFolder::StagingFolder(const std::string& folder) : folder_(folder) {
  std::string templ = folder + "/" + std::string(kPrefix) + "XXXXXX";
  if (!mkdtemp(templ.data())) FailOn("make a staging folder in", folder);
  path_ = templ;
  try {
    std::string marker = MarkerOf(path_);
    marker_ =
        posix::FileDescriptor(open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // Locked before it is written: a marker that reads right is never one of
    // a run still at work. On disk before any original is parked here, which
    // a power loss must not leave unrecognised.
    if (!marker_ || flock(marker_.get(), LOCK_EX) != 0 ||
        write(marker_.get(), kMarkerText.data(), kMarkerText.size()) !=
            static_cast<ssize_t>(kMarkerText.size()) ||
        fdatasync(marker_.get()) != 0) {
      FailOn("write", marker);
    }
    if (mkdir(tree().c_str(), 0700) != 0) FailOn("make", tree());
    if (mkdir(old().c_str(), 0700) != 0) FailOn("make", old());
  } catch (...) {
    marker_ = posix::FileDescriptor();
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
  // Cleared under the lock, so that no other run takes it for a leftover.
  try {
    Clear(path_, folder_);
  } catch (const UnpackError&) {
    // Left for the next run, which recognises it.
  }
}

void StagingFolder::Remove() {
  std::string path = std::exchange(path_, {});
  // Removed under the lock, so that no other run takes it for a leftover.
  const posix::FileDescriptor marker = std::move(marker_);
  RemoveStaging(path);
}

void ClearLeftoverStaging(const std::string& folder) {
  // The unpacking does not depend on it: a leftover that cannot go stays for
  // a later run.
  try {
    for (const std::string& name : FolderEntries(folder)) {
      if (!name.starts_with(StagingFolder::kPrefix)) continue;
      std::string path = folder + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      posix::FileDescriptor marker;
      try {
        if (MarkerOfEndedRun(MarkerOf(path), marker)) Clear(path, folder);
      } catch (const UnpackError&) {
      }
    }
  } catch (const UnpackError&) {
  }
}

}  // namespace ditto
