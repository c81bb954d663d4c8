#pragma once

#include <string>
#include <string_view>

#include "platform/Object.h"

namespace platform {

// The number at the start of a text: leading white space is skipped, then an
// optional sign, digits, an optional point with digits and an optional
// exponent are read; the rest is ignored. No number gives 0.
double Val(std::string_view text);
// The decimal text of an integer, with a minus sign when negative.
std::string Str(int64 value);

}  // namespace platform
