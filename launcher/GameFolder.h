#pragma once

#include "platform/FolderItem.h"
#include "platform/FolderLock.h"

// The game folder's entry in the user's Internet-cache folder, whether it
// exists or not; nothing is created.
platform::Ref<platform::FolderItem> gameFolderEntry();

// The game folder's lock, held by an installation from before it sets the
// bundle aside until the folder is in order again, and by its unpacking
// command with it; nil when there is no game folder. The folder itself is
// locked, so a read-only game folder still starts its game. The aside's
// name begins with ".ditto-", which the archive tool never unpacks.
platform::Ref<platform::FolderLock> lockGameFolder();
