#pragma once
// polkit behind a header free of glib: glib's headers clash with Qt's
// keywords, so they stay inside PolkitAuthority.cpp. Private to platform/.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <string>

#include "platform/Object.h"

namespace platform::polkit {

// Asks polkit whether this process holds the action; blocks until polkit has
// decided, including the user's answer to its authentication prompt. Returns
// an authorization status (errAuthorization...).
int64 CheckAuthorization(const std::string& actionId, bool allowUserInteraction);

}  // namespace platform::polkit
