#pragma once

#include "platform/FolderItem.h"
#include "platform/FolderLock.h"

// The game folder's entry in the user's Internet-cache folder, whether it
// exists or not; nothing is created.
platform::Ref<platform::FolderItem> gameFolderEntry();

// An installation replaces the game bundle in steps that a kill may cut
// short anywhere. It sets the bundle aside under a name that carries the
// version the settings record, unpacks, and records the new version: that
// record is the moment the new bundle becomes the installed one. Until then
// the bundle set aside is the installed one; afterwards it is left over.

// The game folder's lock, held by an installation from before it sets the
// bundle aside until the folder is in order again, and by its unpacking
// command with it; nil when there is no game folder. The folder itself is
// locked, so a read-only game folder still starts its game. The aside's
// name begins with ".ditto-", which the archive tool never unpacks.
platform::Ref<platform::FolderLock> lockGameFolder();

// Moves the bundle aside, when there is one, while the settings record
// `recorded`. Raises IOException when it stays where it is.
void setBundleAside(platform::int64 recorded);
// Puts the bundle set aside under `recorded` back in place of whatever
// stands under the bundle name. Raises IOException when that fails.
void restoreAsideBundle(platform::int64 recorded);
// Removes the bundle set aside under `recorded`; what cannot go stays for
// the next start.
void discardAsideBundle(platform::int64 recorded);

// Finishes or undoes an installation that was cut short, as the settings'
// record `recorded` says: a bundle set aside under that record goes back in
// place, one set aside under another goes. Call with the game folder locked.
// Raises IOException when a bundle cannot be put back.
void settleGameFolder(platform::int64 recorded);
