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

#include "posix/FolderListing.h"

namespace ditto {

namespace {

constexpr std::string_view kMarkerName = "owner";
constexpr std::string_view kMarkerText = "staging folder of the ditto stand-in\n";

// Whether the marker in the open staging folder is one this program wrote
// and no running unpacking holds; the lock stays with the descriptor left in
// fd.
bool MarkerOfEndedRun(int staging, posix::FileDescriptor& fd) {
  // Without waiting: a FIFO put in its place would keep the open waiting.
  fd = posix::FileDescriptor(openat(staging, std::string(kMarkerName).c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  char text[kMarkerText.size() + 1];
  return fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         read(fd.get(), text, sizeof text) == static_cast<ssize_t>(kMarkerText.size()) &&
         std::string_view(text, kMarkerText.size()) == kMarkerText &&
         flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// The folder name of the open folder `parent`, at path, when it is a real
// folder and the effective user's own: one that another user made, or a
// link, could lead an undo, run with more rights than its maker has, to
// entries the maker may not touch. Throws UnpackError saying why not.
posix::FileDescriptor OpenOwnFolder(int parent, const std::string& name, const std::string& path) {
  posix::FileDescriptor folder(
      openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) FailOn("open", path);
  struct stat st;
  if (fstat(folder.get(), &st) != 0) FailOn("examine", path);
  if (st.st_uid != geteuid()) throw UnpackError(path + " belongs to another user");
  return folder;
}

// The marker goes last, so that a removal cut short leaves a staging folder
// that the next run still recognises.
void RemoveStaging(int folder, const std::string& folderPath, const std::string& name) {
  const std::string path = folderPath + "/" + name;
  const posix::FileDescriptor staging(
      openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> entries;
  if (!staging || !posix::ListFolderAt(staging.get(), entries)) FailOn("list", path);
  for (const std::string& entry : entries) {
    if (entry != kMarkerName) RemoveTreeAt(staging.get(), path, entry);
  }
  RemoveTreeAt(folder, folderPath, name);
}

// Undoes what the run of the staging folder name, open as staging, moved
// into the open folder `folder`, at folderPath, unless that run completed;
// then removes the staging folder, unless it has to stay.
void Clear(int folder, const std::string& folderPath, int staging, const std::string& name) {
  const std::string path = folderPath + "/" + name;
  try {
    const Journal::Contents journal = Journal::Read(staging);
    if (!journal.complete && !journal.steps.empty()) {
      const posix::FileDescriptor tree = OpenOwnFolder(staging, "tree", path + "/tree");
      const std::string oldPath = path + "/old";
      const posix::FileDescriptor old = OpenOwnFolder(staging, "old", oldPath);
      for (const std::string& failure :
           UndoMoveIntoPlace({tree.get(), folder, old.get(), folderPath, oldPath}, journal.steps)) {
        std::fprintf(stderr, "ditto: %s\n", failure.c_str());
      }
      std::vector<std::string> parked;
      if (!posix::ListFolderAt(old.get(), parked)) FailOn("list", oldPath);
      if (!parked.empty()) {
        throw UnpackError("it holds entries of " + folderPath + " that could not be put back");
      }
    }
  } catch (const UnpackError& error) {
    std::fprintf(stderr, "ditto: %s is kept: %s\n", path.c_str(), error.what());
    return;
  }
  RemoveStaging(folder, folderPath, name);
}

// The staging folder's name in the folder that holds it.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

StagingFolder::StagingFolder(const std::string& folder) : folder_(folder) {
  std::string templ = folder + "/" + std::string(kPrefix) + "XXXXXX";
  if (!mkdtemp(templ.data())) FailOn("make a staging folder in", folder);
  path_ = templ;
  try {
    std::string marker = path_ + "/" + std::string(kMarkerName);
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
    const posix::FileDescriptor folder = OpenFolder(folder_);
    const std::string name = NameOf(path_);
    Clear(folder.get(), folder_, OpenOwnFolder(folder.get(), name, path_).get(), name);
  } catch (const UnpackError&) {
    // Left for the next run, which recognises it.
  }
}

void StagingFolder::Remove() {
  std::string path = std::exchange(path_, {});
  // Removed under the lock, so that no other run takes it for a leftover.
  const posix::FileDescriptor marker = std::move(marker_);
  RemoveStaging(OpenFolder(folder_).get(), folder_, NameOf(path));
}

void ClearLeftoverStaging(const std::string& folder) {
  // The unpacking does not depend on it: a leftover that cannot go stays for
  // a later run.
  try {
    const posix::FileDescriptor opened = OpenFolder(folder);
    for (const std::string& name : FolderEntries(folder)) {
      if (!name.starts_with(StagingFolder::kPrefix)) continue;
      const std::string path = folder + "/" + name;
      struct stat st;
      if (fstatat(opened.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(st.st_mode)) {
        continue;
      }
      posix::FileDescriptor marker;
      try {
        const posix::FileDescriptor staging = OpenOwnFolder(opened.get(), name, path);
        if (MarkerOfEndedRun(staging.get(), marker))
          Clear(opened.get(), folder, staging.get(), name);
      } catch (const UnpackError& error) {
        std::fprintf(stderr, "ditto: %s is kept: %s\n", path.c_str(), error.what());
      }
    }
  } catch (const UnpackError&) {
  }
}

}  // namespace ditto
