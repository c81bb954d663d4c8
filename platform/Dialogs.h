#pragma once

#include <string>

namespace platform {

// A modal message box; returns when dismissed. Without a display the text
// goes to stderr and the call returns at once.
void MsgBox(const std::string& text);
// The system alert sound.
void Beep();

}  // namespace platform
