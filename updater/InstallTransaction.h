#pragma once
// The installation of an update over the game folder, and the settling at a
// start of one that a kill cut short.
//
// An installation replaces the game bundle in steps that a kill may cut
// short anywhere. It sets the bundle aside under a name that carries the
// version the settings record, unpacks, and records the new version: that
// record is the moment the new bundle becomes the installed one. Until then
// the bundle set aside is the installed one; afterwards it is left over.

#include <string>

#include "platform/FolderItem.h"

// Installs the archive over the game folder under the folder's lock and
// records the new version (the application's newVersion). Returns "" once
// the new game is in place and recorded, else why not, with the installed
// game back in place and nothing recorded.
//   A kill before the record leaves the installed game set aside (or still
//   in place) under the recorded version: the next start puts it back.
//   A kill after the record leaves the new game in place and the old one
//   aside under a version no longer recorded: the next start removes it.
// Raises IOException when the game folder cannot be put in order again.
std::string installUpdate(platform::Ref<platform::FolderItem> archive);

// Finishes or undoes an installation that was cut short, as the settings'
// record `recorded` says: a bundle set aside under that record goes back in
// place, one set aside under another goes. Call with the game folder locked.
// Raises IOException when a bundle cannot be put back.
void settleGameFolder(platform::int64 recorded);
