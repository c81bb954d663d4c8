#include "posix/Beneath.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace posix {

namespace {

#ifdef O_PATH
// Only a place to resolve names from, which asks for no permission to read
// the folder: a folder may be searchable to its owner without it.
constexpr int kAccess = O_PATH;
#else
constexpr int kAccess = O_RDONLY;
#endif
constexpr int kFlags = kAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The components of path, without empty and "." ones.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") components.emplace_back(component);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return components;
}

}  // namespace

FileDescriptor OpenFolderBeneath(int folder, const std::string& path) {
  // Refused before either resolution, so that both refuse alike: the
  // kernel's would let a ".." pass that stays below folder.
  const std::vector<std::string> components = Components(path);
  if (path.starts_with('/') || std::ranges::find(components, "..") != components.end()) {
    errno = EXDEV;
    return FileDescriptor();
  }
#ifdef __linux__
  open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  FileDescriptor resolved(static_cast<int>(
      syscall(SYS_openat2, folder, path.empty() ? "." : path.c_str(), &how, sizeof how)));
  if (resolved || errno != ENOSYS) return resolved;
#endif
  // A kernel without it: one folder at a time, each opened relative to the
  // one before, none of them through a link.
  FileDescriptor opened(openat(folder, ".", kFlags));
  for (const std::string& component : components) {
    if (!opened) break;
    opened = FileDescriptor(openat(opened.get(), component.c_str(), kFlags));
  }
  return opened;
}

}  // namespace posix
