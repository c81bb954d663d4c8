#pragma once
// A sample game for the update tests: a bundle "Quorvane 2.app" whose
// program appends its version to $HOME/game-runs when it starts and then
// keeps running for as long as $HOME/game-hold exists, packed as the ZIP
// archive the update server offers, or laid straight into a folder.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sample {

// One entry of an archive: a folder (AE_IFDIR, its path ending in "/"), a
// file (AE_IFREG) and its contents, or a symbolic link (AE_IFLNK) and its
// target.
struct Entry {
  std::string path;
  mode_t type;
  mode_t mode;
  std::string data;
};

// The bundle with its program, a data file, and a symbolic link inside it.
std::vector<Entry> GameBundle(int version);
// A ZIP archive of the entries, in their order.
std::string Archive(const std::vector<Entry>& entries);
// The archive's bytes: GameBundle packed.
std::string GameArchive(int version);
// The bundle of that version, installed into a game folder.
void InstallGame(const std::filesystem::path& gameFolder, int version);
// The versions the game was started with, one a line, in order.
std::string GameRuns(const std::filesystem::path& home);

}  // namespace sample
