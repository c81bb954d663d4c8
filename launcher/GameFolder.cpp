// Where the game lives and how it is started.

#include "launcher/GameFolder.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "launcher/App.h"

using platform::FolderItem;
using platform::int64;
using platform::Ref;

namespace {

constexpr std::string_view kAsidePrefix = ".ditto-aside-";

std::string asideName(int64 recorded) {
  return std::string(kAsidePrefix) + std::to_string(recorded);
}

// The record a name of the game folder was set aside under; nothing for
// any other name.
std::optional<int64> asideRecord(std::string_view name) {
  if (!name.starts_with(kAsidePrefix)) return std::nullopt;
  name.remove_prefix(kAsidePrefix.size());
  int64 recorded;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), recorded);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  // Only the spelling asideName gives, so that no two names mean one record.
  if (std::to_string(recorded) != name) return std::nullopt;
  return recorded;
}

void raiseUnless(const Ref<FolderItem>& entry, const std::string& what) {
  if (int64 error = entry->LastErrorCode()) {
    throw platform::IOException(error, "cannot " + what + " " + entry->NativePath());
  }
}

Ref<FolderItem> bundleEntry() { return gameFolderEntry()->Child(the::App()->getAppName(false)); }

}  // namespace

Ref<FolderItem> gameFolderEntry() {
  return platform::SpecialFolder::InternetCache()->Child(kApplicationIdentifier, true);
}

Ref<platform::FolderLock> lockGameFolder() {
  Ref<FolderItem> folder = gameFolderEntry();
  if (!folder->IsFolder()) return nullptr;
  return platform::New<platform::FolderLock>(folder);
}

void setBundleAside(int64 recorded) {
  Ref<FolderItem> bundle = bundleEntry();
  if (!bundle->Exists()) return;
  bundle->Rename(asideName(recorded));
  raiseUnless(bundle, "set aside");
}

void restoreAsideBundle(int64 recorded) {
  Ref<FolderItem> bundle = bundleEntry();
  if (bundle->Exists()) {
    bundle->Delete();
    raiseUnless(bundle, "remove");
  }
  Ref<FolderItem> aside = gameFolderEntry()->Child(asideName(recorded));
  if (!aside->Exists()) return;
  aside->Rename(bundle->Name());
  raiseUnless(aside, "put back");
}

void discardAsideBundle(int64 recorded) { gameFolderEntry()->Child(asideName(recorded))->Delete(); }

void settleGameFolder(int64 recorded) {
  for (const std::string& name : gameFolderEntry()->ChildNames()) {
    std::optional<int64> asideUnder = asideRecord(name);
    if (!asideUnder) continue;
    if (*asideUnder == recorded) {
      restoreAsideBundle(recorded);
    } else {
      discardAsideBundle(*asideUnder);
    }
  }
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
