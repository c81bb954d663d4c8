/*
 * Menu items keep their name, value, visibility, auto-enable flag and optional shortcut in plain
 * fields, set only on the UI thread. Each item owns an ordered list of child items, which can be
 * reached by name or by index. The quit action closes every open window before asking the runtime
 * to quit with status 0.
 */
#include "platform/Menu.h"

#include "platform/Runtime.h"
#include "platform/Window.h"

#include "internal/Seam.h"

namespace platform {

MenuItem::MenuItem() {
  CheckUIThread();
  // When the seam's menuItemFails hook is set and returns true, construction throws, so a failed
  // creation can be tested.
  if (const auto& fails = seam::Get().menuItemFails; fails && fails()) {
    throw RuntimeException("the menu item could not be created");
  }
}

void MenuItem::Name(std::string name) {
  CheckUIThread();
  name_ = std::move(name);
}

void MenuItem::AutoEnabled(bool enabled) {
  CheckUIThread();
  autoEnabled_ = enabled;
}

void MenuItem::Value(std::string text) {
  CheckUIThread();
  value_ = std::move(text);
}

void MenuItem::Visible(bool visible) {
  CheckUIThread();
  visible_ = visible;
}

void MenuItem::Shortcut(std::string shortcut) {
  CheckUIThread();
  shortcut_ = std::move(shortcut);
}

void MenuItem::AddMenu(Ref<MenuItem> item) {
  CheckUIThread();
  if (!item) throw NilObjectException();
  children_.push_back(std::move(item));
}

Ref<MenuItem> MenuItem::Child(std::string_view name) const {
  CheckUIThread();
  for (const Ref<MenuItem>& child : children_) {
    // Returns the first child whose name matches exactly, so later children with the same name are
    // never found; no match gives nil rather than an exception.
    if (child->Name() == name) return child;
  }
  return nullptr;
}

Ref<MenuItem> MenuItem::Item(int64 index) const {
  CheckUIThread();
  // With three children, indexes 0 to 2 are valid, and -1 or 3 throw.
  if (index < 0 || index >= Count()) {
    throw RuntimeException("menu item index " + std::to_string(index) + " is out of bounds");
  }
  return children_[static_cast<size_t>(index)];
}

bool QuitMenuAction(MenuItem&) {
  CheckUIThread();
  // Each window's Close handler runs before the application ends.
  for (const Ref<Window>& window : OpenWindows()) window->Close();
  Quit(0);
  return true;
}

}  // namespace platform
