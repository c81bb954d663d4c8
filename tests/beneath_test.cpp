// Opening a folder beneath another: what it reaches and what it refuses,
// both through the kernel's own beneath resolution and through the walk
// taken where the kernel has none.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "posix/Beneath.h"
#include "posix/FileDescriptor.h"

namespace fs = std::filesystem;

namespace {

// Makes openat2(2) fail with ENOSYS in the calling thread, as on a kernel
// without it; other threads are not affected.
bool HideOpenat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(int fd) {
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  return {st.st_dev, st.st_ino};
}

class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "beneath-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(templ.data()));
    work_ = templ;
    // root holds the folders to reach; outside lies beside it.
    fs::create_directories(root() / "a/b");
    fs::create_directories(work_ / "outside");
    fs::create_directory_symlink("a", root() / "link");
    fs::create_directory_symlink("b", root() / "a/l");
    fs::create_directory_symlink(work_ / "outside", root() / "out");
    std::ofstream(root() / "file") << "file";
  }
  void TearDown() override { fs::remove_all(work_); }

  fs::path root() const { return work_ / "root"; }

  // Every case, run in the calling thread.
  void RunCases() {
    const posix::FileDescriptor folder(open(root().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder);
    struct Case {
      std::string path;
      std::vector<int> errors;  // none: it opens
      std::string reached;      // then: the folder it reaches, below root
    };
    // Where a component is no folder, a link included, one resolution
    // stops at it as a link, the other as no folder.
    const std::vector<int> notFolder = {ELOOP, ENOTDIR};
    const std::vector<Case> cases = {
        {"", {}, "."},
        {".", {}, "."},
        {"a/b", {}, "a/b"},
        {"./a//b/", {}, "a/b"},
        {root().string(), {EXDEV}, ""},
        {"/", {EXDEV}, ""},
        {"..", {EXDEV}, ""},
        {"a/../a", {EXDEV}, ""},
        {"a/b/../../../outside", {EXDEV}, ""},
        {"link", notFolder, ""},
        {"link/b", notFolder, ""},
        {"a/l", notFolder, ""},
        {"out", notFolder, ""},
        {"file", notFolder, ""},
        {"missing/b", {ENOENT}, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("\"" + c.path + "\"");
      errno = 0;
      const posix::FileDescriptor opened = posix::OpenFolderBeneath(folder.get(), c.path);
      if (!c.errors.empty()) {
        const int error = errno;
        EXPECT_FALSE(opened);
        EXPECT_NE(std::ranges::find(c.errors, error), c.errors.end()) << std::strerror(error);
        continue;
      }
      ASSERT_TRUE(opened) << std::strerror(errno);
      const posix::FileDescriptor expected(
          open((root() / c.reached).c_str(), O_RDONLY | O_DIRECTORY));
      ASSERT_TRUE(expected);
      EXPECT_EQ(IdentityOf(opened.get()), IdentityOf(expected.get()));
      // A place to resolve from: the folder's entries are reached through it.
      struct stat st {};
      EXPECT_EQ(fstatat(opened.get(), ".", &st, 0), 0);
    }
  }

 private:
  fs::path work_;
};

TEST_F(BeneathTest, ReachesFoldersBelowAndRefusesTheRest) { RunCases(); }

TEST_F(BeneathTest, TheWalkWithoutTheKernelsResolutionAgrees) {
  std::thread walker([this] {
    ASSERT_TRUE(HideOpenat2()) << std::strerror(errno);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY;
    ASSERT_EQ(syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how), -1);
    ASSERT_EQ(errno, ENOSYS);
    RunCases();
  });
  walker.join();
}

}  // namespace
