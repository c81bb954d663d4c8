/*
 * Listing walks a tree without following links, calls lstat on each entry and renders it through
 * Describe. Tests call that same function for the entries they expect, so both sides share one
 * format. Entries are keyed by their path relative to the root.
 */
#include "support/Trees.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "support/Files.h"

namespace fs = std::filesystem;

namespace trees {

namespace {

// Long contents as their size and a hash, which keeps failure reports short.
std::string Summary(const std::string& contents) {
  // A 100-byte file becomes "100 bytes, hash N". std::hash is only comparable within one run of
  // the program.
  if (contents.size() <= 64) return contents;
  return std::to_string(contents.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(contents));
}

}  // namespace

std::string Describe(mode_t type, mode_t mode, const std::string& data, unsigned show) {
  if (S_ISLNK(type)) return "l -> " + data;
  // Sockets, fifos and devices become "other" whatever show asks for.
  if (!S_ISDIR(type) && !S_ISREG(type)) return "other";
  std::string what = S_ISDIR(type) ? "d" : "f";
  if (show & kModes) {
    char octal[8];
    // A mode of 0100755 prints " 0755". The mask keeps the setuid, setgid and sticky bits but
    // drops the type.
    std::snprintf(octal, sizeof octal, " %04o", static_cast<unsigned>(mode & 07777));
    what += octal;
  }
  if (S_ISREG(type) && (show & kContents)) what += " " + Summary(data);
  return what;
}

Tree Listing(const fs::path& root, unsigned show) {
  Tree tree;
  // symlink_status counts a root that is itself a dangling link as existing.
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) {
      throw std::runtime_error("cannot list " + it->path().string());
    }
    const bool file = S_ISREG(st.st_mode);
    std::string data = S_ISLNK(st.st_mode)          ? fs::read_symlink(it->path()).string()
                       : file && (show & kContents) ? files::readFile(it->path())
                                                    : "";
    std::string what = Describe(st.st_mode & S_IFMT, st.st_mode, data, show);
    if (file && (show & kTimes)) {
      // Seconds and nanoseconds are both shown, so a rewrite within the same second still differs.
      what += " t" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    // For example, "Contents/MacOS" for an entry two levels below root.
    tree[it->path().lexically_relative(root).string()] = what;
  }
  return tree;
}

}  // namespace trees
