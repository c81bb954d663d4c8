#pragma once
// The application object: the state the launcher shell and the updater share.

#include <string>

#include "launcher/Identity.h"
#include "platform/Application.h"
#include "platform/FolderItem.h"
#include "platform/HTTPSocket.h"

// The game's title: names the game bundle and the settings folder.
inline constexpr const char* kGameTitle = "Quorvane 2";

class App : public platform::Application {
 public:
  App();

  void Event_Open() override;

  platform::Ref<platform::HTTPSocket> versionCheckHTTP;
  platform::int64 currentVersion = 0;
  bool isRunningAsAdmin = false;
  platform::int64 newVersion = 0;
  std::string dataPath;

  platform::Ref<platform::FolderItem> getAppFile(const std::string& name);
  std::string getAppName(bool withSpace);
  void saveSettings();
  void loadSettings();
  // "" when a save can be made now, else what the save would raise:
  // "cannot save <path of the settings file>: <reason>".
  std::string whySettingsCannotBeSaved();
  void launchGame();
};

namespace the {
// The registered application object.
platform::Ref<::App> App();
}  // namespace the
