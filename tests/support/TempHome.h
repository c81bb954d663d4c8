#pragma once
// A fresh temporary HOME for one test: the user's folders (XDG config and
// cache) point into it and it is removed afterwards.

#include <filesystem>
#include <string>

class TempHome {
 public:
  // suffix is appended to the folder's name, e.g. to put spaces or quotes
  // into every path under it.
  explicit TempHome(const std::string& suffix = "");
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return home_; }
  std::filesystem::path config() const { return home_ / ".config"; }
  std::filesystem::path cache() const { return home_ / ".cache"; }

 private:
  std::filesystem::path root_, home_;
  std::string savedHome_, savedConfig_, savedCache_;
  bool hadHome_, hadConfig_, hadCache_;
};
