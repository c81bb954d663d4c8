#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/TestHooks.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

namespace {

std::optional<std::string> helperFolder;

bool HoldsDitto(const fs::path& folder) {
  std::error_code error;
  fs::path ditto = folder / "ditto";
  return fs::is_regular_file(ditto, error) && access(ditto.c_str(), X_OK) == 0;
}

std::string ExecutableFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// The process's environment with the helper folder put first on PATH.
std::vector<std::string> EnvironmentFor(const std::string& folder) {
  std::vector<std::string> environment;
  std::optional<std::string> path;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view variable(*entry);
    if (variable.starts_with("PATH=")) {
      path = variable.substr(5);
    } else {
      environment.emplace_back(variable);
    }
  }
  if (!path) {
    // Without PATH the shell would search its built-in default; keep it.
    path = std::string(confstr(_CS_PATH, nullptr, 0), '\0');
    confstr(_CS_PATH, path->data(), path->size());
    path->pop_back();
  }
  environment.push_back("PATH=" + folder + ":" + *path);
  return environment;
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

std::string HelperFolderFor(const std::string& exeDir) {
  const fs::path candidates[] = {
      fs::path(exeDir) / "libexec/quorvane2",
      fs::path(exeDir) / "../libexec/quorvane2",
      QV2_BUILD_HELPER_DIR,
  };
  for (const auto& folder : candidates) {
    if (HoldsDitto(folder)) return folder.lexically_normal().string();
  }
  return {};
}

const std::string& FindHelperFolder() {
  if (!helperFolder) {
#ifdef __APPLE__
    helperFolder.emplace();
#else
    helperFolder = HelperFolderFor(ExecutableFolder());
#endif
  }
  return *helperFolder;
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

  const std::string& folder = shell::FindHelperFolder();
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!folder.empty()) {
    environment = EnvironmentFor(folder);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }

  std::string shellName = "sh", option = "-c", command = commandLine;
  char* argv[] = {shellName.data(), option.data(), command.data(), nullptr};
  pid_t pid = 0;
  int spawnError;
  {
    SpawnSetup setup(pipeEnds[1], lock_ ? lock_->fd_ : -1);
    spawnError = posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attributes, argv,
                             envp.empty() ? environ : envp.data());
  }
  close(pipeEnds[1]);
  if (spawnError != 0) {
    close(pipeEnds[0]);
    errorCode_ = spawnError;
    return;
  }

  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      result_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

namespace testing {

void UseShellHelperFolder(const std::string& folder) { helperFolder = folder; }

}  // namespace testing

}  // namespace platform
