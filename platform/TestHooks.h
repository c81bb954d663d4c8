#pragma once
// Seams that only the tests use, to reach outcomes a test cannot cause for
// real. The program never calls them.

#include <string>

namespace platform::testing {}  // namespace platform::testing
