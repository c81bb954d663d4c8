#include "tools/ditto/Placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

#include "tools/ditto/FileTree.h"
#include "tools/ditto/Unpack.h"

#include "posix/Beneath.h"
#include "posix/FileDescriptor.h"
#include "posix/Rename.h"
#include "posix/Sync.h"

namespace ditto {

namespace {

class Mover {
 public:
  Mover(const std::string& tree, const std::string& folder, const std::string& old,
        Journal& journal)
      : treePath_(tree),
        folderPath_(folder),
        tree_(OpenFolder(tree)),
        folder_(OpenFolder(folder)),
        old_(OpenFolder(old)),
        journal_(journal) {}

  void Merge() {
    // Recorded all at once, which costs one wait for the disk, not one per
    // entry.
    const std::vector<Step> steps = Plan();
    journal_.Record(steps);
    for (const Step& step : steps) {
      if (step.kind == Step::Kind::Replaced) Move(folder_, step.path, old_, step.aside, step.path);
      Move(tree_, step.path, folder_, step.path, step.path);
    }
  }

  void Restyle(std::vector<FolderAttributes> folders) {
    // Deepest first: a parent that loses its write or search permission has
    // no more changes coming below it.
    std::ranges::stable_sort(folders, std::greater<>(), [](const FolderAttributes& f) {
      return std::ranges::count(f.path, '/');
    });
    // Only the folders that were there before have attributes to give back;
    // the others go whole when their entry is taken back.
    std::vector<Step> steps;
    for (const FolderAttributes& f : folders) {
      if (!merged_.contains(f.path)) continue;
      struct stat before;
      if (fstatat(folder_.get(), f.path.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        FailOn("examine", Target(f.path));
      }
      steps.push_back({.kind = Step::Kind::Restyled,
                       .path = f.path,
                       .device = before.st_dev,
                       .inode = before.st_ino,
                       .mode = before.st_mode & 07777,
                       .times = {before.st_atim, before.st_mtim}});
    }
    journal_.Record(steps);
    for (const FolderAttributes& f : folders) {
      // Through a descriptor opened without following: a link swapped in for
      // the folder fails here instead of passing the attributes on.
      const posix::FileDescriptor opened = OpenIn(f.path);
      if (fchmod(opened.get(), f.mode) != 0) FailOn("set the permissions of", Target(f.path));
      if (futimens(opened.get(), f.times) != 0) FailOn("set the times of", Target(f.path));
    }
  }

  // Puts the folders whose entries the moves changed, and the attributes
  // given, on the disk: one wait for all of them, where a sync of each folder
  // costs a journal commit apiece.
  void Sync() {
    if (!posix::SyncFileSystem(folder_.get())) FailOn("write to disk", folderPath_);
  }

 private:
  // The merge's steps, found before any is taken. No step moves a folder
  // that a later one looks into: those are merged, never moved.
  std::vector<Step> Plan() {
    std::vector<Step> steps;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      std::string at = std::move(pending.back());
      pending.pop_back();
      for (const std::string& name : FolderEntries(at.empty() ? treePath_ : treePath_ + "/" + at)) {
        std::string path = at.empty() ? name : at + "/" + name;
        struct stat source, present;
        if (fstatat(tree_.get(), path.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
          FailOn("examine unpacked", path);
        }
        Step step{.kind = Step::Kind::Added,
                  .path = path,
                  .device = source.st_dev,
                  .inode = source.st_ino};
        if (fstatat(folder_.get(), path.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) FailOn("examine", Target(path));
        } else if (S_ISDIR(source.st_mode) && S_ISDIR(present.st_mode)) {
          merged_.insert(path);
          pending.push_back(std::move(path));
          continue;
        } else {
          step.kind = Step::Kind::Replaced;
          step.aside = std::to_string(steps.size());
        }
        steps.push_back(std::move(step));
      }
    }
    return steps;
  }

  std::string Target(const std::string& path) const { return folderPath_ + "/" + path; }

  // The folder at path inside the folder, never through a symbolic link in
  // its last component.
  posix::FileDescriptor OpenIn(const std::string& path) const {
    posix::FileDescriptor opened(
        openat(folder_.get(), path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) FailOn("open", Target(path));
    return opened;
  }

  void Move(const posix::FileDescriptor& from, const std::string& fromPath,
            const posix::FileDescriptor& to, const std::string& toPath, const std::string& path) {
    if (renameat(from.get(), fromPath.c_str(), to.get(), toPath.c_str()) != 0) {
      FailOn("move into place", Target(path));
    }
  }

  std::string treePath_, folderPath_;
  posix::FileDescriptor tree_, folder_, old_;
  Journal& journal_;
  std::unordered_set<std::string> merged_;  // folders of the folder that were merged into
};

std::string Failure(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// Where an entry is: the folder that holds it, reached beneath another
// without following links, and its name there. No folder when it cannot be
// reached, with errno set.
struct Place {
  posix::FileDescriptor parent;
  std::string name;
};

Place PlaceBeneath(int folder, const std::string& path) {
  const std::size_t start = path.rfind('/') + 1;  // 0 without a slash
  return {posix::OpenFolderBeneath(folder, path.substr(0, start)), path.substr(start)};
}

}  // namespace

void MoveIntoPlace(const std::string& tree, const std::string& folder, const std::string& old,
                   Journal& journal, const std::vector<FolderAttributes>& folders) {
  Mover mover(tree, folder, old, journal);
  mover.Merge();
  mover.Restyle(folders);
  mover.Sync();
  journal.Complete();
}

std::vector<std::string> UndoMoveIntoPlace(const UndoFolders& folders,
                                           const std::vector<Step>& steps) {
  std::vector<std::string> failures;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const std::string target = folders.folderPath + "/" + step->path;
    const Place place = PlaceBeneath(folders.folder, step->path);
    if (!place.parent) {
      // Gone with its folder, there is nothing to take back; an original
      // parked for it stays in old.
      if (errno != ENOENT) failures.push_back(Failure("reach", target));
      continue;
    }
    const int at = place.parent.get();
    const char* name = place.name.c_str();
    struct stat st;
    const bool same = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      st.st_dev == step->device && st.st_ino == step->inode;
    if (step->kind == Step::Kind::Restyled) {
      // Restored before the steps below it are undone: moving an entry out
      // needs the permissions the folder had then.
      const timespec times[2] = {step->times[0], step->times[1]};
      if (same && S_ISDIR(st.st_mode) &&
          (fchmodat(at, name, step->mode, AT_SYMLINK_NOFOLLOW) != 0 ||
           utimensat(at, name, times, AT_SYMLINK_NOFOLLOW) != 0)) {
        failures.push_back(Failure("restore the attributes of", target));
      }
      continue;
    }
    if (same) {
      // Moving a folder to another parent rewrites its "..", which its own
      // write permission guards; the archive's attributes may lack it.
      if (S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU) {
        fchmodat(at, name, (st.st_mode | S_IRWXU) & 07777, AT_SYMLINK_NOFOLLOW);
      }
      const Place back = PlaceBeneath(folders.tree, step->path);
      if (!back.parent || renameat(at, name, back.parent.get(), name) != 0) {
        failures.push_back(Failure("take back", target));
      }
    }
    if (step->kind != Step::Kind::Replaced) continue;
    const std::string parked = folders.oldPath + "/" + step->aside;
    if (fstatat(folders.old, step->aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failures.push_back(Failure("examine", parked));
      continue;  // never parked, or put back before
    }
    // Never over whatever has come to path since.
    if (posix::RenameWithoutReplacing(folders.old, step->aside.c_str(), at, name)) continue;
    if (errno == EEXIST || errno == ENOTEMPTY) {
      failures.push_back(
          target + " was replaced by another entry meanwhile; what was there stays at " + parked);
    } else {
      failures.push_back(Failure("put back " + parked + " to", target));
    }
  }
  return failures;
}

}  // namespace ditto
