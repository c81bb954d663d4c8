#pragma once

#include "platform/FolderItem.h"

// The game folder's entry in the user's Internet-cache folder, whether it
// exists or not; nothing is created.
platform::Ref<platform::FolderItem> gameFolderEntry();
