// Installs the downloaded archive over the game folder and starts the game.

#include "launcher/App.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "updater/InstallTransaction.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::Ref;

void UpdateWin::unzip(Ref<FolderItem> archive) {
  try {
    std::string failure = installUpdate(archive);
    if (failure.empty()) {
      StaticText1()->Text("Launching New Version");
      the::App()->launchGame();
    } else {
      platform::MsgBox("Error: " + failure);
    }
  } catch (...) {
    // Any other failure ends the program quietly, with the game folder
    // settled as the record on disk has it.
  }
  platform::Quit(0);
}
