#pragma once
// ZIP archives made in memory with libarchive, for the tests that unpack them.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zip {

// One entry of an archive: a folder (AE_IFDIR, its path ending in "/"), a
// file (AE_IFREG) and its contents, or a symbolic link (AE_IFLNK) and its
// target.
struct Entry {
  std::string path;
  mode_t type;
  mode_t mode;
  std::string data;
};

struct Options {
  // Every entry's modification time; none: the writer's own choice.
  std::optional<std::time_t> time;
  // libarchive's writer options; one that asks for encryption gets the
  // passphrase "secret".
  std::string writer;
};

// The archive of the entries, in their order.
std::string Archive(const std::vector<Entry>& entries, const Options& options = {});

}  // namespace zip
