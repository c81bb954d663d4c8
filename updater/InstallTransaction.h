#pragma once
// The installation of an update over the game folder, and the settling at a
// start of one that a kill cut short.
//
// An installation replaces the game bundle in steps that a kill may cut
// short anywhere. It sets the bundle aside under a name that carries the
// version the settings record, unpacks, and records the new version: that
// record is the moment the new bundle becomes the installed one. Until then
// the bundle set aside is the installed one; afterwards it is left over.
// Every name that begins with ".ditto-aside-" belongs to this transaction.

#include <string>

#include "platform/FolderItem.h"

// What became of an installation.
struct InstallOutcome {
  // "" once the new game is in place and recorded; else why not, with the
  // game that was installed back in place and the record unchanged.
  std::string failure;
  // The update itself was refused: the archive tool failed on it, or it
  // holds no game that can start.
  bool updateRefused = false;
};

// Installs the archive over the game folder under the folder's lock and
// records the application's newVersion, in this order; each step's
// guarantee against a kill right after it:
//   1. An entry at the aside name of the recorded version is removed; when
//      it stays, nothing else happens. The installed game is untouched.
//   2. The bundle is renamed aside in one step: the installed game is
//      aside, which the next start puts back.
//   3. The archive tool unpacks all or nothing and has its files on the disk
//      before it ends: the next start puts the aside copy back over the new
//      bundle, since the record still names the old version.
//   4. The game that would start (the bundle, or the fallback name when no
//      bundle is there) must be launchable.
//   5. The new version is recorded, durably: from here the new bundle is
//      the installed one, and the next start removes the aside copy.
//   6. The aside copy is removed; what stays is left to the next start.
// A failure at 3 to 5 puts the aside copy back in place and leaves the
// record as it was. Never raises.
InstallOutcome installUpdate(platform::Ref<platform::FolderItem> archive);

// Puts the game folder in order at a start, under its lock, and reads the
// record: a whole game (a real folder, not a link, holding a launchable
// bundle) set aside under the recorded version goes back in place of
// whatever stands at the bundle name; anything else under an aside name is
// removed without following it. Returns "" or what failed; never raises,
// and goes on past a failure.
std::string settleGameFolder();
