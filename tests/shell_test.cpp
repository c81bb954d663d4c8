#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "support/PlatformTesting.h"
#include "support/ShellQuoting.h"
#include "support/TempHome.h"
#include "support/Wait.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

Ref<Shell> RunCommand(const std::string& command) {
  auto shell = New<Shell>();
  shell->Execute(command);
  return shell;
}

void WriteFile(const fs::path& path, const std::string& contents, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << contents;
  fs::permissions(path, perms);
}

void WriteDitto(const fs::path& folder) {
  WriteFile(folder / "ditto", "#!/bin/sh\n", fs::perms::owner_all);
}

// Puts the helper folder the shell found back when a test has replaced it.
class HelperFolderOverride {
 public:
  explicit HelperFolderOverride(const fs::path& folder) : saved_(shell::FindHelperFolder()) {
    platform::testing::UseShellHelperFolder(folder.string());
  }
  ~HelperFolderOverride() { platform::testing::UseShellHelperFolder(saved_); }

 private:
  std::string saved_;
};

}  // namespace

TEST(Shell, ExitCodeOfTheCommand) {
  struct Case {
    const char* command;
    int64 exitCode;
  };
  const Case cases[] = {
      {"true", 0},
      {"false", 1},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + SIGTERM},
      {"qv2-no-such-command", 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto shell = RunCommand(c.command);
    EXPECT_EQ(shell->ExitCode(), c.exitCode);
    EXPECT_EQ(shell->ErrorCode(), 0);
  }
}

TEST(Shell, ResultHoldsOutputAndErrorsInOrder) {
  auto shell = RunCommand("echo out; echo err >&2; printf 'last'");
  EXPECT_EQ(shell->Result(), "out\nerr\nlast");
}

// More than a pipe holds: the command must not stall while Execute waits.
TEST(Shell, ResultTakesLargeOutput) {
  auto shell = RunCommand("head -c 300000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(shell->ExitCode(), 0);
  EXPECT_EQ(shell->Result(), std::string(300000, 'x'));
}

TEST(Shell, EachExecuteStartsAfresh) {
  auto shell = New<Shell>();
  shell->Execute("echo first; exit 4");
  shell->Execute("true");
  EXPECT_EQ(shell->Result(), "");
  EXPECT_EQ(shell->ExitCode(), 0);
}

TEST(Shell, QuotedPathWithSpacesIsOneOperand) {
  TempHome home(" with 'quotes' & spaces");
  fs::path file = home.path() / "an archive.zip";
  std::ofstream(file) << "contents";
  auto shell =
      RunCommand("printf '[%s]' " + Quoted(file.string()) + "; cat " + Quoted(file.string()));
  EXPECT_EQ(shell->ExitCode(), 0);
  EXPECT_EQ(shell->Result(), "[" + file.string() + "]contents");
}

TEST(Shell, ReturnsOnlyWhenTheCommandHasFinished) {
  TempHome home;
  fs::path marker = home.path() / "marker";
  auto start = std::chrono::steady_clock::now();
  // The command lets go of its output first: the end of the output is not
  // the end of the command.
  RunCommand("exec >/dev/null 2>&1; sleep 0.3; touch " + Quoted(marker.string()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(marker));
}

// A socket or file the launcher opened without close-on-exec must not reach
// the command; standard input, output and error must.
TEST(Shell, CommandInheritsOnlyStandardDescriptors) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  struct Case {
    int fd;
    int64 exitCode;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {sockets[0], 1}, {sockets[1], 1}, {file, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fd);
    // test is built into sh, so /proc/self is the shell the command runs in.
    EXPECT_EQ(RunCommand("test -e /proc/self/fd/" + std::to_string(c.fd))->ExitCode(), c.exitCode);
  }
  close(sockets[0]);
  close(sockets[1]);
  close(file);
}

// A command run sharing a lock holds it as long as any process of it lives,
// as an unpacking that outlives the launcher does; one run without it holds
// nothing.
TEST(Shell, ASharedLockLastsAsLongAsTheCommandHoldsIt) {
  TempHome home;
  const fs::path folder = home.path() / "locked";
  fs::create_directory(folder);
  const auto heldElsewhere = [&] {
    int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
  };
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    std::string left;
    {
      auto lock = New<FolderLock>(New<FolderItem>(folder.string()));
      EXPECT_TRUE(heldElsewhere());
      auto shell = New<Shell>();
      if (shared) shell->ShareLock(lock);
      shell->Execute("sleep 60 </dev/null >/dev/null 2>&1 & echo $!");
      left = shell->Result();
    }
    EXPECT_EQ(heldElsewhere(), shared);
    ASSERT_EQ(kill(std::stoi(left), SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([&] { return !heldElsewhere(); }));
  }
}

// Only a folder is locked: a link to a file or a named pipe at the name is
// neither followed nor opened.
TEST(FolderLock, RefusesALinkOrASpecialFileAndTouchesNeitherTarget) {
  TempHome home;
  const fs::path target = home.path() / "target";
  WriteFile(target, "keep", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, home.path() / "link");
  ASSERT_EQ(mkfifo((home.path() / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(New<FolderLock>(New<FolderItem>((home.path() / name).string())), IOException);
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// "ditto" is the helper of the folder the shell was given and nothing
// else: not a ditto that PATH finds first, nor one that PATH finds when the
// helper is missing.
TEST(Shell, DittoIsOnlyTheLaunchersHelper) {
  TempHome home;
  const fs::path root = home.path();
  WriteFile(root / "helpers/ditto", "#!/bin/sh\necho helper \"$#:$1:$2\"\n", fs::perms::owner_all);
  WriteFile(root / "it's a \"folder\" $HOME/ditto", "#!/bin/sh\necho quoted\n",
            fs::perms::owner_all);
  WriteFile(root / "not executable/ditto", "#!/bin/sh\necho never\n", fs::perms::owner_read);
  fs::create_directories(root / "empty");
  WriteFile(root / "on path/ditto", "#!/bin/sh\necho path\n", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH");
  setenv("PATH", ((root / "on path").string() + ":" + savedPath).c_str(), 1);

  struct Case {
    const char* folder;  // relative to root; nullptr: no helper folder at all
    int64 exitCode;
    const char* output;  // what the command's standard output starts with
  };
  const Case cases[] = {
      {"helpers", 0, "helper 2:-xk:one word\n"},
      {"it's a \"folder\" $HOME", 0, "quoted\n"},
      {"not executable", 126, ""},
      {"empty", 127, ""},
      {"missing", 127, ""},
      {nullptr, 127, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "no folder");
    HelperFolderOverride override(c.folder ? root / c.folder : fs::path());
    auto shell = RunCommand("ditto -xk 'one word' 2>/dev/null");
    EXPECT_EQ(shell->ExitCode(), c.exitCode);
    EXPECT_EQ(shell->Result(), c.output);
  }
  setenv("PATH", savedPath.c_str(), 1);
}

// Only the helper name is bound: the command's other programs are found on
// PATH as usual.
TEST(Shell, OtherCommandsAreFoundOnPath) {
  TempHome home;
  WriteFile(home.path() / "qv2-on-path", "#!/bin/sh\necho found\n", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH");
  setenv("PATH", (home.path().string() + ":" + savedPath).c_str(), 1);
  auto shell = RunCommand("qv2-on-path");
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(shell->Result(), "found\n");
}

// The shell binds only what the program described: a program without a
// helper gets none from its own folder, and its "ditto" is PATH's.
TEST(Shell, AProgramWithoutHelpersHasNoneBound) {
  TempHome home;
  const fs::path bin = home.path() / "bin";
  WriteDitto(bin);
  WriteFile(home.path() / "on path/ditto", "#!/bin/sh\necho path\n", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH");
  setenv("PATH", ((home.path() / "on path").string() + ":" + savedPath).c_str(), 1);
  const ProgramDescription launcher = DescribedProgram();

  RuntimeDescribeProgram({});
  EXPECT_EQ(shell::HelperFolderFor(bin.string()), "");
  auto shell = RunCommand("ditto");
  RuntimeDescribeProgram(launcher);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(shell->Result(), "path\n");
  EXPECT_EQ(shell::HelperFolderFor(bin.string()), (home.path() / "libexec/quorvane2").string());
}

// The helper folder lies where an installation puts it relative to the
// launcher, whatever else is on disk: not in the launcher's own folder (the
// place it once looked first), not in the build tree.
TEST(Shell, HelperFolderLiesBesideTheLauncherOnly) {
  TempHome home;
  const fs::path root = home.path();
  const fs::path bin = root / "prefix/bin";
  const std::string expected = shell::HelperFolderFor(bin.string());
  EXPECT_EQ(expected.rfind((root / "prefix").string() + "/", 0), 0u) << expected;
  EXPECT_EQ(fs::path(expected).filename(), "quorvane2");

  WriteDitto(bin / "libexec/quorvane2");
  fs::create_directories(bin);
  EXPECT_EQ(shell::HelperFolderFor(bin.string()), expected);
  EXPECT_EQ(shell::HelperFolderFor((root / "prefix/bin/").string()), expected);
  EXPECT_NE(expected, fs::path(QV2_BUILD_HELPER_DIR).lexically_normal().string());
  EXPECT_EQ(shell::HelperFolderFor(""), "") << "no launcher folder, no helper";
}

// Test programs run the build tree's stand-in through the test seam.
TEST(Shell, TestProgramsRunTheBuildTreesStandIn) {
  EXPECT_EQ(shell::FindHelperFolder(), QV2_BUILD_HELPER_DIR);
  auto shell = RunCommand("ditto");
  EXPECT_EQ(shell->ExitCode(), 2);
  EXPECT_EQ(shell->Result().rfind("usage: ditto -x -k ARCHIVE FOLDER\n", 0), 0u) << shell->Result();
}
