#include "launcher/App.h"

#include "launcher/GameFolder.h"
#include "launcher/UpdateServer.h"
#include "platform/Runtime.h"
#include "updater/InstallTransaction.h"
#include "updater/versionCheck.h"

using platform::Ref;

App::App() = default;

void App::Event_Open() {
  dataPath = std::string("http://") + kUpdateHost + "/qv2/updates/";
  {
    // An installation cut short by a kill is settled before anything looks
    // at the game, under the lock: its unpacking command may outlive it and
    // still be at work, and the record is read once that has ended.
    Ref<platform::FolderLock> lock = lockGameFolder();
    loadSettings();
    if (lock) settleGameFolder(currentVersion);
  }
  versionCheckHTTP = platform::New<versionCheck>();
  versionCheckHTTP->Get(dataPath + "version.txt");
}

namespace the {

platform::Ref<::App> App() { return platform::Cast<::App>(platform::GetAppObject()); }

}  // namespace the
