#pragma once
// A sample game for the update tests: a bundle "Quorvane 2.app" whose
// program appends its version to $HOME/game-runs when it starts and then
// keeps running for as long as $HOME/game-hold exists, packed as the ZIP
// archive the update server offers, or laid straight into a folder.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Zip.h"

namespace sample {

using Entry = zip::Entry;

// The bundle with its program, a data file, and a symbolic link inside it.
std::vector<Entry> GameBundle(int version);
// The archive's bytes: GameBundle packed.
std::string GameArchive(int version);
// The bundle of that version, installed into a game folder.
void InstallGame(const std::filesystem::path& gameFolder, int version);
// The versions the game was started with, one a line, in order.
std::string GameRuns(const std::filesystem::path& home);

}  // namespace sample
