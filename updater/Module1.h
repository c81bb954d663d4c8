#pragma once

#include <string>
#include <vector>

#include "platform/FolderItem.h"

namespace Module1 {

// Asks the system for the installer right, letting it prompt the user.
// Both arguments are accepted and not used. True when the right was granted.
bool LaunchAsAdministrator(platform::Ref<platform::FolderItem> executable,
                           const std::vector<std::string>& arguments);

}  // namespace Module1
