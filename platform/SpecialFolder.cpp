// The user's folders, looked up afresh at every call so that a change of the
// environment (a test's HOME) takes effect at once.

#include <sys/stat.h>

#include <cstdlib>

#include "platform/FolderItem.h"

namespace platform {

namespace {

std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

// Creates a folder and whatever of its path is missing; private to the user,
// as the base folders of a desktop session are meant to be.
void CreateFolders(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

// A folder of the user's, from its environment variable (ignored when it is
// not absolute, as a relative one means nothing here), else from HOME.
Ref<FolderItem> UserFolder([[maybe_unused]] const char* variable, const char* underHome) {
  std::string path;
#ifndef __APPLE__
  path = AbsoluteVariable(variable);
#endif
  if (path.empty()) {
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) return nullptr;
    path = home + "/" + underHome;
  }
  CreateFolders(path);
  return New<FolderItem>(path);
}

}  // namespace

namespace SpecialFolder {

#ifdef __APPLE__
Ref<FolderItem> Preferences() { return UserFolder(nullptr, "Library/Preferences"); }
Ref<FolderItem> InternetCache() { return UserFolder(nullptr, "Library/Caches"); }
#else
Ref<FolderItem> Preferences() { return UserFolder("XDG_CONFIG_HOME", ".config"); }
Ref<FolderItem> InternetCache() { return UserFolder("XDG_CACHE_HOME", ".cache"); }
#endif

}  // namespace SpecialFolder

}  // namespace platform
