#pragma once
// The application's menu bar: File with Quit, Edit with the editing entries.

#include "platform/Menu.h"

class MenuBar1 : public platform::MenuBar {
 public:
  void Constructor();
  void Untitled0();
  void Untitled1();
};

namespace the {
// The single menu bar, built on first use.
platform::Ref<::MenuBar1> MenuBar1();
}  // namespace the
