#pragma once
// A folder's whole tree as text, one line of description per entry, so that
// a test compares a tree before and after, or with the entries it expects,
// in one assertion whose failure shows where they part.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace trees {

// What a description tells of an entry besides its kind and a link's target.
enum Show : unsigned {
  kModes = 1,     // permission bits of files and folders, in octal
  kContents = 2,  // a file's contents, a long one as its size and a hash
  kTimes = 4,     // a file's modification time
};

// path (relative to the tree's root) -> description.
using Tree = std::map<std::string, std::string>;

// Every entry below root, links not followed; empty when root does not exist.
Tree Listing(const std::filesystem::path& root, unsigned show = kModes | kContents);

// How Listing describes an entry of this type (S_IFDIR, S_IFREG, S_IFLNK,
// as libarchive's AE_IF* too) with these permission bits and contents (a
// link's target), for the trees a test expects. No time is told.
std::string Describe(mode_t type, mode_t mode, const std::string& data,
                     unsigned show = kModes | kContents);

}  // namespace trees
