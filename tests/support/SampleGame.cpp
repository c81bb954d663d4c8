/*
 * Describes the sample bundle once as entries. Both zip::Archive and InstallGame consume that one
 * list, so the archive and the installed folder hold the same paths, kinds, modes and contents.
 */
#include "support/SampleGame.h"

#include <archive_entry.h>

#include "support/Files.h"

namespace fs = std::filesystem;

namespace sample {

std::vector<Entry> GameBundle(int version) {
  // The script appends its version to game-runs, then polls every 0.05 s while game-hold exists,
  // so a test decides how long the game runs.
  const std::string program = "#!/bin/sh\necho " + std::to_string(version) +
                              " >>\"$HOME/game-runs\"\n"
                              "while [ -e \"$HOME/game-hold\" ]; do sleep 0.05; done\n";
  return {
      {"Quorvane 2.app/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/MacOS/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/MacOS/Quorvane 2", AE_IFREG, 0755, program},
      {"Quorvane 2.app/Contents/Resources/", AE_IFDIR, 0755, ""},
      {"Quorvane 2.app/Contents/Resources/version", AE_IFREG, 0644, std::to_string(version) + "\n"},
      {"Quorvane 2.app/Contents/Resources/start", AE_IFLNK, 0777, "../MacOS/Quorvane 2"},
  };
}

std::string GameArchive(int version) { return zip::Archive(GameBundle(version)); }

void InstallGame(const fs::path& gameFolder, int version) {
  // Parents come before their children in the list, so each folder exists before anything is
  // written into it.
  for (const Entry& e : GameBundle(version)) {
    fs::path path = gameFolder / e.path;
    if (e.type == AE_IFLNK) {
      // No permissions call follows for the link, since fs::permissions follows links by default
      // and would change its target's mode.
      fs::create_symlink(e.data, path);
      continue;
    }
    if (e.type == AE_IFDIR) {
      fs::create_directories(path);
    } else {
      files::writeFile(path, e.data);
    }
    // As the archive has it, whatever the umask.
    fs::permissions(path, static_cast<fs::perms>(e.mode));
  }
}

std::string GameRuns(const fs::path& home) { return files::readFile(home / "game-runs"); }

}  // namespace sample
