#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/Runtime.h"

#include "internal/Seam.h"

#include "posix/FileDescriptor.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

namespace {

std::optional<std::string> gHelperFolder;

std::string ExecutableFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// The command line with the program's helper command bound to its own
// helper by its absolute path. A shell function goes before any search of
// PATH, so whatever PATH holds, the command is ours; a missing helper fails
// as a missing command does (127). macOS's own ditto needs no binding.
std::string BoundToHelper(const std::string& commandLine) {
#ifdef __APPLE__
  return commandLine;
#else
  const std::string& command = DescribedProgram().helperCommand;
  if (command.empty()) return commandLine;
  const std::string& folder = shell::FindHelperFolder();
  const std::string body =
      folder.empty() ? "echo " + shell::Quoted(command + ": the launcher has no helper folder") +
                           " >&2; return 127"
                     : shell::Quoted((fs::path(folder) / command).string()) + " \"$@\"";
  return command + "() { " + body + "; }\n" + commandLine;
#endif
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  // lock: a descriptor the command gets as its 3, or -1.
  SpawnSetup(int output, int lock) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    int kept = STDERR_FILENO;
    if (lock >= 0) posix_spawn_file_actions_adddup2(&actions, lock, ++kept);
    // The launcher's sockets and files are none of the command's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, kept + 1);

    // A SIGPIPE the launcher ignores must still end a command writing into
    // a closed pipe, and no signal the launcher blocks stays blocked.
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

namespace shell {

std::string Quoted(const std::string& text) {
  // Inside single quotes a shell takes every character as it is, except the
  // quote itself, which is closed, escaped and reopened.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string HelperFolderFor(const std::string& exeDir) {
  const std::string& relative = DescribedProgram().helperFolder;
  if (exeDir.empty() || relative.empty()) return {};
  return (fs::path(exeDir) / relative).lexically_normal().string();
}

const std::string& FindHelperFolder() {
  if (const auto& seamed = seam::Get().helperFolder) return *seamed;
  if (!gHelperFolder) {
#ifdef __APPLE__
    gHelperFolder.emplace();
#else
    gHelperFolder = HelperFolderFor(ExecutableFolder());
#endif
  }
  return *gHelperFolder;
}

}  // namespace shell

// The command runs while the event loop waits: the installation happens
// inside one timer tick and must not see events in between.
void Shell::Execute(const std::string& commandLine) {
  exitCode_ = -1;
  result_.clear();
  errorCode_ = 0;

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    errorCode_ = errno;
    return;
  }

  posix::FileDescriptor readEnd(pipeEnds[0]);
  std::string shellName = "sh", option = "-c", command = BoundToHelper(commandLine);
  char* argv[] = {shellName.data(), option.data(), command.data(), nullptr};
  pid_t pid = 0;
  int spawnError;
  {
    // Ours goes once the command has its copy, so that reading ends with it.
    const posix::FileDescriptor writeEnd(pipeEnds[1]);
    SpawnSetup setup(writeEnd.get(), lock_ ? lock_->fd_ : -1);
    spawnError = posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attributes, argv, environ);
  }
  if (spawnError != 0) {
    errorCode_ = spawnError;
    return;
  }

  char buffer[4096];
  for (;;) {
    ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      result_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  readEnd = posix::FileDescriptor();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace platform
