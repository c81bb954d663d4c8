// Installs the downloaded archive over the game folder and starts the game.

#include "launcher/App.h"
#include "launcher/GameFolder.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::Ref;

void UpdateWin::unzip(Ref<FolderItem> archive) {
  Ref<platform::FolderLock> lock;
  try {
    // The installed game stays whole, set aside, until the new one is
    // recorded; a kill in between is settled at the next start.
    const platform::int64 recorded = the::App()->currentVersion;
    Ref<FolderItem> bundle = the::App()->getAppFile(the::App()->getAppName(false));
    lock = lockGameFolder();
    setBundleAside(recorded);

    auto shell = platform::New<platform::Shell>();
    shell->ShareLock(lock);
    std::string command = "ditto -xk " + archive->ShellPath() + " " +
                          the::App()->getAppFile("App")->Parent()->ShellPath();
    shell->Execute(command);
    std::string failure;
    if (shell->ExitCode() != 0) {
      failure = platform::Str(shell->ExitCode());
    } else if (!bundle->IsLaunchable()) {
      failure = "no game program in the update";
    }
    if (failure.empty()) {
      StaticText1()->Text("Launching New Version");
      the::App()->currentVersion = the::App()->newVersion;
      the::App()->saveSettings();
      discardAsideBundle(recorded);
      the::App()->launchGame();
    } else {
      // Nothing is recorded and nothing started: the next start finds the
      // versions different and updates again.
      restoreAsideBundle(recorded);
      platform::MsgBox("Error: " + failure);
    }
  } catch (...) {
    // Any failure ends the program quietly, with the game folder settled as
    // the record on disk has it, as the next start would settle it; the
    // record read back is also what the window saves again as it closes.
    if (lock) {
      try {
        the::App()->loadSettings();
        settleGameFolder(the::App()->currentVersion);
      } catch (...) {
        // Left to the next start.
      }
    }
  }
  platform::Quit(0);
}
