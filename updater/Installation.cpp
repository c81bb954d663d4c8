// Installs the downloaded archive over the game folder and starts the game.

#include "launcher/App.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::Ref;

void UpdateWin::unzip(Ref<FolderItem> archive) {
  try {
    Ref<FolderItem> bundle = the::App()->getAppFile(the::App()->getAppName(false));
    if (bundle && bundle->Exists()) bundle->Delete();

    auto shell = platform::New<platform::Shell>();
    std::string command = "ditto -xk " + archive->ShellPath() + " " +
                          the::App()->getAppFile("App")->Parent()->ShellPath();
    shell->Execute(command);
    if (shell->ExitCode() == 0) {
      StaticText1()->Text("Launching New Version");
      the::App()->currentVersion = the::App()->newVersion;
      the::App()->saveSettings();
      the::App()->launchGame();
    } else {
      // Nothing usable was unpacked: record nothing and start nothing, so the
      // next start finds the versions different and updates again.
      platform::MsgBox("Error: " + platform::Str(shell->ExitCode()));
    }
  } catch (...) {
    // Any failure ends the program quietly; the settings say what is installed.
  }
  platform::Quit(0);
}
