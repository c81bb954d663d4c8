// Installs the downloaded archive over the game folder and starts the game.

#include "launcher/App.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "updater/InstallTransaction.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::Ref;

void UpdateWin::unzip(Ref<FolderItem> archive) {
  InstallOutcome outcome = installUpdate(archive);
  if (outcome.failure.empty()) {
    StaticText1()->Text("Launching New Version");
    the::App()->launchGame();
  } else {
    platform::MsgBox("Error: " + outcome.failure);
    failureTold = true;
    // A refused update is installed again at the next start; until then the
    // game in place is not started, so the player sees the update failed.
    if (!outcome.updateRefused) the::App()->launchGame();
  }
  platform::Quit(0);
}
