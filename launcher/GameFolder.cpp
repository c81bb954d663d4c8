// Where the game lives and how it is started.

#include "launcher/GameFolder.h"

#include "launcher/App.h"

using platform::FolderItem;
using platform::Ref;

Ref<FolderItem> gameFolderEntry() {
  return platform::SpecialFolder::InternetCache()->Child(kApplicationIdentifier, true);
}

Ref<platform::FolderLock> lockGameFolder() {
  Ref<FolderItem> folder = gameFolderEntry();
  if (!folder->IsFolder()) return nullptr;
  return platform::New<platform::FolderLock>(folder);
}

Ref<FolderItem> App::getAppFile(const std::string& name) {
  Ref<FolderItem> gameFolder = gameFolderEntry();
  if (!gameFolder->Exists()) gameFolder->CreateAsFolder();
  return gameFolder->Child(name, true);
}

std::string App::getAppName(bool withSpace) {
  std::string name = kGameTitle;
  if (withSpace) name += " ";
  return name + ".app";
}

void App::launchGame() {
  Ref<FolderItem> bundle = getAppFile(getAppName(false));
  if (bundle->Exists()) {
    bundle->Launch(true);
    return;
  }
  getAppFile(getAppName(true))->Launch(true);
}
