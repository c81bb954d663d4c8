/*
 * Gives a test its own HOME under a mkdtemp folder, with the XDG variables unset so defaults
 * resolve under HOME. The destructor puts each variable back as it was, set or unset.
 */
#include "support/TempHome.h"

#include <stdlib.h>

#include <stdexcept>

namespace {

bool save(const char* name, std::string& out) {
  const char* v = getenv(name);
  if (v) out = v;
  // The flag tells an unset variable from an empty one, so restore can unset it again.
  return v != nullptr;
}

void restore(const char* name, bool had, const std::string& value) {
  if (had) {
    setenv(name, value.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

TempHome::TempHome(const std::string& suffix) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv2-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside pattern's own buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  home_ = root_ / ("home" + suffix);
  std::filesystem::create_directories(home_);
  hadHome_ = save("HOME", savedHome_);
  hadConfig_ = save("XDG_CONFIG_HOME", savedConfig_);
  hadCache_ = save("XDG_CACHE_HOME", savedCache_);
  setenv("HOME", home_.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CACHE_HOME");
}

TempHome::~TempHome() {
  restore("HOME", hadHome_, savedHome_);
  restore("XDG_CONFIG_HOME", hadConfig_, savedConfig_);
  restore("XDG_CACHE_HOME", hadCache_, savedCache_);
  std::error_code ec;
  // Owner rights come back first so remove_all can enter folders a test made unreadable. Errors
  // are swallowed through ec.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(root_, ec);
}
