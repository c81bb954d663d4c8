#pragma once
// The single-instance claim as the rest of the framework sees it: Launch
// hands the lock to the program it starts, so that the user's running
// instance is the game for as long as it runs. Private to the framework layer.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

namespace platform {

// The descriptor of the lock this process claimed, close-on-exec; -1 when
// it holds no claim.
int HeldInstanceLock();

}  // namespace platform
