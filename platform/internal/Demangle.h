#pragma once
// C++ type names as a reader writes them, for reports. Private to the
// framework layer.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <string>

namespace platform {

// The readable form of a mangled name (typeid's), or the name itself when
// it does not demangle.
std::string Demangle(const char* name);

}  // namespace platform
