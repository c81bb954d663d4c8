// The installation transaction: set aside, unpack, check, record, discard,
// restore; and the settling of the game folder at a start.

#include "updater/InstallTransaction.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "launcher/App.h"
#include "launcher/GameFolder.h"
#include "platform/Shell.h"
#include "platform/Text.h"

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

// Moves the bundle aside, when there is one, while the settings record
// `recorded`. Raises IOException when it stays where it is.
void setBundleAside(int64 recorded) {
  Ref<FolderItem> bundle = bundleEntry();
  if (!bundle->Exists()) return;
  bundle->Rename(asideName(recorded));
  raiseUnless(bundle, "set aside");
}

// Puts the bundle set aside under `recorded` back in place of whatever
// stands under the bundle name. Raises IOException when that fails.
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

// Removes the bundle set aside under `recorded`; what cannot go stays for
// the next start.
void discardAsideBundle(int64 recorded) { gameFolderEntry()->Child(asideName(recorded))->Delete(); }

}  // namespace

std::string installUpdate(Ref<FolderItem> archive) {
  Ref<platform::FolderLock> lock;
  try {
    const int64 recorded = the::App()->currentVersion;
    Ref<FolderItem> bundle = the::App()->getAppFile(the::App()->getAppName(false));
    lock = lockGameFolder();
    setBundleAside(recorded);

    auto shell = platform::New<platform::Shell>();
    shell->ShareLock(lock);
    std::string command = "ditto -xk " + archive->ShellPath() + " " +
                          the::App()->getAppFile("App")->Parent()->ShellPath();
    shell->Execute(command);
    std::string failure;
    if (shell->ExitCode() != 0) {
      failure = platform::Str(shell->ExitCode());
    } else if (!bundle->IsLaunchable()) {
      failure = "no game program in the update";
    }
    if (!failure.empty()) {
      // Nothing is recorded: the next start finds the versions different
      // and updates again.
      restoreAsideBundle(recorded);
      return failure;
    }
    the::App()->currentVersion = the::App()->newVersion;
    the::App()->saveSettings();
    discardAsideBundle(recorded);
    return "";
  } catch (...) {
    // The game folder is settled as the record on disk has it, as the next
    // start would settle it; the record read back is also what the window
    // saves again as it closes.
    if (lock) {
      try {
        the::App()->loadSettings();
        settleGameFolder(the::App()->currentVersion);
      } catch (...) {
        // Left to the next start.
      }
    }
    throw;
  }
}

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
