#include "launcher/App.h"

#include "launcher/UpdateServer.h"
#include "platform/Runtime.h"
#include "updater/versionCheck.h"

App::App() = default;

void App::Event_Open() {
  dataPath = std::string("http://") + kUpdateHost + "/qv2/updates/";
  loadSettings();
  versionCheckHTTP = platform::New<versionCheck>();
  versionCheckHTTP->Get(dataPath + "version.txt");
}

namespace the {

platform::Ref<::App> App() { return platform::Cast<::App>(platform::GetAppObject()); }

}  // namespace the
