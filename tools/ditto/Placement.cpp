#include "tools/ditto/Placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "tools/ditto/FileTree.h"
#include "tools/ditto/Unpack.h"

namespace ditto {

namespace {

class Descriptor {
 public:
  explicit Descriptor(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) FailOn("open", folder);
  }
  ~Descriptor() { close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One change to the target folder, recorded so that it can be undone.
struct Step {
  enum class Kind { Added, Replaced, Restyled } kind;
  std::string path;
  std::string aside = {};   // Replaced: the old entry's name in old
  bool placed = false;      // Replaced: the new entry is in place
  struct stat before = {};  // Restyled: the folder's attributes before
};

class Mover {
 public:
  Mover(const std::string& tree, const std::string& folder, const std::string& old)
      : treePath_(tree), folderPath_(folder), tree_(tree), folder_(folder), old_(old) {}

  void Merge() {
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
        if (fstatat(folder_.get(), path.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) FailOn("examine", Target(path));
          Move(tree_, path, folder_, path, path);
          journal_.push_back({.kind = Step::Kind::Added, .path = path});
        } else if (S_ISDIR(source.st_mode) && S_ISDIR(present.st_mode)) {
          pending.push_back(path);
        } else {
          std::string aside = std::to_string(journal_.size());
          Move(folder_, path, old_, aside, path);
          Step& step = journal_.emplace_back(
              Step{.kind = Step::Kind::Replaced, .path = path, .aside = aside});
          Move(tree_, path, folder_, path, path);
          step.placed = true;
        }
      }
    }
  }

  void Restyle(std::vector<FolderAttributes> folders) {
    // Deepest first: a parent that loses its write or search permission has
    // no more changes coming below it.
    std::ranges::stable_sort(folders, std::greater<>(), [](const FolderAttributes& f) {
      return std::ranges::count(f.path, '/');
    });
    for (const FolderAttributes& f : folders) {
      Step step{.kind = Step::Kind::Restyled, .path = f.path};
      if (fstatat(folder_.get(), f.path.c_str(), &step.before, AT_SYMLINK_NOFOLLOW) != 0) {
        FailOn("examine", Target(f.path));
      }
      if (fchmodat(folder_.get(), f.path.c_str(), f.mode, 0) != 0) {
        FailOn("set the permissions of", Target(f.path));
      }
      journal_.push_back(step);
      if (utimensat(folder_.get(), f.path.c_str(), f.times, AT_SYMLINK_NOFOLLOW) != 0) {
        FailOn("set the times of", Target(f.path));
      }
    }
  }

  // Undoes every step, latest first; false when some could not be undone.
  bool Undo() noexcept {
    bool complete = true;
    for (auto step = journal_.rbegin(); step != journal_.rend(); ++step) {
      const char* path = step->path.c_str();
      switch (step->kind) {
        case Step::Kind::Added:
          complete &= renameat(folder_.get(), path, tree_.get(), path) == 0;
          break;
        case Step::Kind::Replaced:
          if (step->placed) complete &= renameat(folder_.get(), path, tree_.get(), path) == 0;
          complete &= renameat(old_.get(), step->aside.c_str(), folder_.get(), path) == 0;
          break;
        case Step::Kind::Restyled: {
          const timespec times[2] = {step->before.st_atim, step->before.st_mtim};
          complete &= fchmodat(folder_.get(), path, step->before.st_mode & 07777, 0) == 0;
          complete &= utimensat(folder_.get(), path, times, AT_SYMLINK_NOFOLLOW) == 0;
          break;
        }
      }
    }
    return complete;
  }

 private:
  std::string Target(const std::string& path) const { return folderPath_ + "/" + path; }

  void Move(const Descriptor& from, const std::string& fromPath, const Descriptor& to,
            const std::string& toPath, const std::string& path) {
    if (renameat(from.get(), fromPath.c_str(), to.get(), toPath.c_str()) != 0) {
      FailOn("move into place", Target(path));
    }
  }

  std::string treePath_, folderPath_;
  Descriptor tree_, folder_, old_;
  std::vector<Step> journal_;
};

}  // namespace

void MoveIntoPlace(const std::string& tree, const std::string& folder, const std::string& old,
                   const std::vector<FolderAttributes>& folders) {
  Mover mover(tree, folder, old);
  try {
    mover.Merge();
    mover.Restyle(folders);
  } catch (const UnpackError& error) {
    if (mover.Undo()) throw;
    throw UnpackError(std::string(error.what()) + "; " + folder +
                      " could not be put back entirely as it was");
  }
}

}  // namespace ditto
