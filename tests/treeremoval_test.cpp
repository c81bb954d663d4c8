// The removal of a tree that FolderItem and the ditto tool share, run as a
// user whom file permissions bind, as the launcher's users are, and under a
// limit on open descriptors far below the tree's depth.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/FileDescriptor.h"
#include "posix/TreeRemoval.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct Entry {
  std::string path;
  char kind;  // 'd' folder, 'f' file, 'l' symbolic link to target
  unsigned mode;
  std::string target = {};
  bool foreign = false;  // root's, not the removing user's
};

// A folder that root removes afterwards, whatever is left in it.
class WorkFolder {
 public:
  WorkFolder() {
    std::string templ = (fs::temp_directory_path() / "treeremoval-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void Make(const fs::path& work, const Entry& e) {
  const fs::path path = work / e.path;
  if (e.kind == 'd') {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << e.path;
  } else if (e.kind == 'f') {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(file) << e.path;
    std::fclose(file);
  } else {
    ASSERT_EQ(symlink(e.target.c_str(), path.c_str()), 0) << e.path;
  }
  const uid_t owner = e.foreign ? 0 : kNobody;
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << e.path;
  if (e.kind != 'l') {
    ASSERT_EQ(chmod(path.c_str(), e.mode), 0) << e.path;
  }
}

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

bool LimitDescriptors() {
  const rlimit limit{64, 64};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Removes work/name in a child process that is first prepared (for instance
// becomes nobody); returns what the removal reported as "<errno> <entry>".
std::string RemoveInChild(const fs::path& work, const std::string& name, bool (*prepare)()) {
  int out[2];
  if (pipe(out) != 0) return "<pipe failed>";
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return "<fork failed>";
  }
  if (pid == 0) {
    close(out[0]);
    if (!prepare()) _exit(2);
    int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) _exit(3);
    const posix::RemovalFailure failure = posix::RemoveTreeAt(folder, name);
    const std::string report = std::to_string(failure.error) + " " + failure.entry;
    _exit(write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0
                                                                                             : 4);
  }
  close(out[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "<child failed: " + std::to_string(status) + ">";
  }
  return report;
}

// Every entry below work with its permission bits, links' targets unread.
std::vector<std::string> Listing(const fs::path& work) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", st.st_mode & 0777);
    entries.push_back(entry.path().lexically_relative(work).string() + " " + mode);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(TreeRemoval, RemovesAllItMayAndNeverFollowsALink) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to remove as nobody a tree holding one of root's folders";
  }
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::string report;
    std::vector<std::string> left;
  } cases[] = {
      {"a link to a folder outside goes, what it leads to stays",
       {{"outside", 'd', 0555},
        {"outside/keep", 'f', 0444},
        {"tree", 'd', 0755},
        {"tree/out", 'l', 0, "../outside"},
        {"tree/inner", 'd', 0500},
        {"tree/inner/back", 'l', 0, "../../outside"}},
       "0 ",
       {"outside 555", "outside/keep 444"}},
      {"folders without read, write or search permission go",
       {{"tree", 'd', 0555},
        {"tree/a", 'd', 0500},
        {"tree/a/file", 'f', 0444},
        {"tree/a/sealed", 'd', 0},
        {"tree/a/sealed/file", 'f', 0},
        {"tree/unlisted", 'd', 0300},
        {"tree/unlisted/file", 'f', 0644}},
       "0 ",
       {}},
      {"what cannot go is named and stays with the folders above it; the rest goes",
       {{"tree", 'd', 0755},
        {"tree/x", 'd', 0755},
        {"tree/x/file", 'f', 0644},
        {"tree/roots", 'd', 0755, "", true},
        {"tree/roots/file", 'f', 0644, "", true},
        {"tree/z", 'f', 0644}},
       std::to_string(EACCES) + " tree/roots/file",
       {"tree 755", "tree/roots 755", "tree/roots/file 644"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolder work;
    ASSERT_FALSE(work.path().empty());
    ASSERT_EQ(chown(work.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    for (const Entry& e : c.entries) {
      Make(work.path(), e);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(RemoveInChild(work.path(), "tree", BecomeNobody), c.report);
    EXPECT_EQ(Listing(work.path()), c.left);
  }
}

TEST(TreeRemoval, RemovesATreeFarDeeperThanTheDescriptorsItMayHold) {
  constexpr int kDepth = 10000;
  WorkFolder work;
  ASSERT_FALSE(work.path().empty());
  {
    // Built through descriptors: its paths are far longer than any path the
    // system takes.
    posix::FileDescriptor at(open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(at);
    for (int level = 0; level < kDepth; ++level) {
      const char* name = level == 0 ? "tree" : "d";
      ASSERT_EQ(mkdirat(at.get(), name, 0755), 0) << level;
      posix::FileDescriptor inner(
          openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      ASSERT_TRUE(inner) << level;
      if (level % 1000 == 999) {
        // Beside the way down: a file, a link back up, and a folder the walk
        // enters only after it has climbed back from below.
        const posix::FileDescriptor file(
            openat(at.get(), "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
        ASSERT_TRUE(file) << level;
        ASSERT_EQ(symlinkat("..", at.get(), "up"), 0) << level;
        ASSERT_EQ(mkdirat(at.get(), "side", 0500), 0) << level;
        ASSERT_EQ(fchmod(inner.get(), 0555), 0) << level;
      }
      at = std::move(inner);
    }
  }
  EXPECT_EQ(RemoveInChild(work.path(), "tree", LimitDescriptors), "0 ");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
