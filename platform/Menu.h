#pragma once
// Menus: a menu bar is a menu item whose children are menus, a menu is a
// menu item whose children are its entries.

#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace platform {

class MenuItem : public Object {
 public:
  MenuItem();

  const std::string& Name() const { return name_; }
  void Name(std::string name);
  bool AutoEnabled() const { return autoEnabled_; }
  void AutoEnabled(bool enabled);
  const std::string& Value() const { return value_; }
  void Value(std::string text);
  bool Visible() const { return visible_; }
  void Visible(bool visible);
  // Empty optional: the shortcut was never assigned.
  const std::optional<std::string>& Shortcut() const { return shortcut_; }
  void Shortcut(std::string shortcut);

  // Appends an item as the last child.
  void AddMenu(Ref<MenuItem> item);
  // The child with that name, or nil.
  Ref<MenuItem> Child(std::string_view name) const;
  int64 Count() const { return static_cast<int64>(children_.size()); }
  Ref<MenuItem> Item(int64 index) const;

  // The item was chosen; true when it was handled.
  virtual bool Action() { return false; }

 private:
  std::string name_, value_;
  bool autoEnabled_ = false, visible_ = true;
  std::optional<std::string> shortcut_;
  std::vector<Ref<MenuItem>> children_;
};

// The framework's quit action: closes the open windows, then quits with 0.
bool QuitMenuAction(MenuItem& item);

class QuitMenuItem : public MenuItem {
 public:
  bool Action() override { return QuitMenuAction(*this); }
};

class MenuBar : public MenuItem {};

}  // namespace platform
