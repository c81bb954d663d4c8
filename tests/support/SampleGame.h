#pragma once
// A sample game for the update tests: a bundle "Quorvane 2.app" whose
// program appends its version to $HOME/game-runs when it starts, packed as
// the ZIP archive the update server offers, or laid straight into a folder.

#include <filesystem>
#include <string>

namespace sample {

// The archive's bytes: the bundle with its program, a data file, and a
// symbolic link inside the bundle.
std::string GameArchive(int version);
// The bundle of that version, installed into a game folder.
void InstallGame(const std::filesystem::path& gameFolder, int version);
// The versions the game was started with, one a line, in order.
std::string GameRuns(const std::filesystem::path& home);

}  // namespace sample
