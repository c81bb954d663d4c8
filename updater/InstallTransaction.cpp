// The installation transaction: set aside, unpack, check, record, discard,
// restore; and the settling of the game folder at a start.

#include "updater/InstallTransaction.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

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

// "cannot <what> <path>: <reason>" for an entry whose last operation failed.
std::string cannot(const std::string& what, const Ref<FolderItem>& entry) {
  return "cannot " + what + " " + entry->NativePath() + ": " +
         std::strerror(static_cast<int>(entry->LastErrorCode()));
}

Ref<FolderItem> bundleEntry() { return gameFolderEntry()->Child(the::App()->getAppName(false)); }

Ref<FolderItem> asideEntry(std::string_view name) { return gameFolderEntry()->Child(name, false); }

// Removes the entry without following it; "" or why it stays.
std::string removeEntry(const Ref<FolderItem>& entry) {
  if (!entry->Exists()) return "";
  entry->Delete();
  return entry->LastErrorCode() ? cannot("remove", entry) : "";
}

// Puts the aside entry in place of whatever stands at the bundle name; ""
// or what failed.
std::string putBack(const Ref<FolderItem>& aside) {
  Ref<FolderItem> bundle = bundleEntry();
  if (std::string failure = removeEntry(bundle); !failure.empty()) return failure;
  if (!aside->Exists()) return "";
  aside->Rename(bundle->Name());
  return aside->LastErrorCode() ? cannot("put back", aside) : "";
}

// The entry is a whole game: a real folder, not a link to one, that would
// start as the bundle.
bool isWholeGame(const Ref<FolderItem>& entry) {
  return !entry->IsAlias() && entry->IsFolder() &&
         entry->IsLaunchableAs(the::App()->getAppName(false));
}

// Steps 3 to 5 of an installation, once the installed bundle is aside.
InstallOutcome unpackCheckAndRecord(const Ref<FolderItem>& archive,
                                    const Ref<platform::FolderLock>& lock, int64 recorded) {
  try {
    auto shell = platform::New<platform::Shell>();
    shell->ShareLock(lock);
    shell->Execute("ditto -xk " + archive->ShellPath() + " " + gameFolderEntry()->ShellPath());
    if (shell->ExitCode() != 0) return {platform::Str(shell->ExitCode()), true};
    if (!the::App()->startableBundle()->IsLaunchable())
      return {"no game program in the update", true};
    the::App()->currentVersion = the::App()->newVersion;
    the::App()->saveSettings();
    return {};
  } catch (const platform::RuntimeException& e) {
    the::App()->currentVersion = recorded;
    return {e.what()};
  }
}

}  // namespace

InstallOutcome installUpdate(Ref<FolderItem> archive) {
  const int64 recorded = the::App()->currentVersion;
  Ref<platform::FolderLock> lock;
  try {
    lock = lockGameFolder();
  } catch (const platform::RuntimeException& e) {
    return {e.what()};
  }
  const Ref<FolderItem> aside = asideEntry(asideName(recorded));
  if (std::string failure = removeEntry(aside); !failure.empty()) return {failure};
  Ref<FolderItem> bundle = bundleEntry();
  if (bundle->Exists()) {
    bundle->Rename(aside->Name());
    if (bundle->LastErrorCode()) return {cannot("set aside", bundle)};
  }

  InstallOutcome outcome = unpackCheckAndRecord(archive, lock, recorded);
  if (outcome.failure.empty()) {
    // A copy that stays is removed by the next start: it is not recorded.
    aside->Delete();
  } else if (std::string failure = putBack(aside); !failure.empty()) {
    outcome.failure += "; " + failure;
  }
  return outcome;
}

std::string settleGameFolder() {
  App& app = *the::App();
  std::vector<std::string> failures;
  try {
    // An installation cut short by a kill is settled before anything looks
    // at the game, under the lock: its unpacking command may outlive it and
    // still be at work, and the record is read once that has ended.
    Ref<platform::FolderLock> lock = lockGameFolder();
    app.loadSettings();
    if (lock) {
      Ref<FolderItem> folder = gameFolderEntry();
      std::vector<std::string> names = folder->ChildNames();
      if (folder->LastErrorCode()) failures.push_back(cannot("read", folder));
      for (const std::string& name : names) {
        if (!name.starts_with(kAsidePrefix)) continue;
        Ref<FolderItem> aside = asideEntry(name);
        // A copy that is not whole never takes the place of the bundle,
        // whatever stands there.
        std::string failure = asideRecord(name) == app.currentVersion && isWholeGame(aside)
                                  ? putBack(aside)
                                  : removeEntry(aside);
        if (!failure.empty()) failures.push_back(failure);
      }
    }
  } catch (const platform::RuntimeException& e) {
    failures.push_back(e.what());
  }
  std::string told;
  for (const std::string& failure : failures) told += (told.empty() ? "" : "; ") + failure;
  return told;
}
