#include "launcher/App.h"

#include "launcher/UpdateServer.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "updater/InstallTransaction.h"
#include "updater/versionCheck.h"

using platform::Ref;

App::App() = default;

void App::Event_Open() {
  dataPath = std::string("http://") + kUpdateHost + "/qv2/updates/";
  // A start goes on to the version check and the game whatever failed here.
  if (std::string failure = settleGameFolder(); !failure.empty()) {
    platform::MsgBox("Error: " + failure);
  }
  versionCheckHTTP = platform::New<versionCheck>();
  versionCheckHTTP->Get(dataPath + "version.txt");
}

namespace the {

platform::Ref<::App> App() { return platform::Cast<::App>(platform::GetAppObject()); }

}  // namespace the
