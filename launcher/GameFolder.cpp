// Where the game lives and how it is started.

#include "launcher/GameFolder.h"

#include <cstring>

#include "launcher/App.h"
#include "platform/Dialogs.h"

using platform::FolderItem;
using platform::Ref;

Ref<FolderItem> gameFolderEntry() {
  return platform::SpecialFolder::InternetCache()->Child(kApplicationIdentifier, true);
}

// Null when the entry is missing or is not a folder, so a caller must check before using the lock.
Ref<platform::FolderLock> lockGameFolder() {
  Ref<FolderItem> folder = gameFolderEntry();
  if (!folder->IsFolder()) return nullptr;
  return platform::New<platform::FolderLock>(folder);
}

// Unlike gameFolderEntry, this creates the game folder when it is absent, then names the child
// inside it.
Ref<FolderItem> App::getAppFile(const std::string& name) {
  Ref<FolderItem> gameFolder = gameFolderEntry();
  if (!gameFolder->Exists()) gameFolder->CreateAsFolder();
  return gameFolder->Child(name, true);
}

// With withSpace the result is "Quorvane 2 .app", otherwise "Quorvane 2.app".
std::string App::getAppName(bool withSpace) {
  std::string name = kGameTitle;
  if (withSpace) name += " ";
  return name + ".app";
}

// The unspaced bundle wins when it exists; otherwise the spaced name is returned whether or not it
// exists.
Ref<FolderItem> App::startableBundle() {
  Ref<FolderItem> bundle = getAppFile(getAppName(false));
  return bundle->Exists() ? bundle : getAppFile(getAppName(true));
}

void App::launchGame() {
  Ref<FolderItem> bundle = startableBundle();
  bundle->Launch(true);
  if (bundle->LastErrorCode()) {
    platform::MsgBox("Error: cannot start " + bundle->NativePath() + ": " +
                     std::strerror(static_cast<int>(bundle->LastErrorCode())));
  }
}
