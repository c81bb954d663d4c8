#include "launcher/MenuBar1.h"

#include <optional>
#include <string>

using platform::MenuItem;
using platform::QuitMenuItem;
using platform::Ref;

namespace {

// Sets an item's properties in the menu's fixed order; separators never get a shortcut.
template <class Item>
Ref<MenuItem> makeItem(const char* name, const char* text, std::optional<std::string> shortcut) {
  Ref<MenuItem> item = platform::New<Item>();
  item->Name(name);
  item->AutoEnabled(true);
  item->Value(text);
  item->Visible(true);
  if (shortcut) item->Shortcut(*shortcut);
  return item;
}

// Attaches an entry to the menu of that name, looked up afresh each time.
void attach(MenuItem& bar, const char* menuName, Ref<MenuItem> entry) {
  bar.Child(menuName)->AddMenu(std::move(entry));
}

}  // namespace

void MenuBar1::Constructor() {
  Untitled0();
  Untitled1();
}

void MenuBar1::Untitled0() {
  AddMenu(makeItem<MenuItem>("FileMenu", "&File", ""));
  attach(*this, "FileMenu", makeItem<QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
}

void MenuBar1::Untitled1() {
  AddMenu(makeItem<MenuItem>("EditMenu", "&Edit", ""));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditUndo", "&Undo", "Cmd+Z"));
  attach(*this, "EditMenu", makeItem<MenuItem>("UntitledMenu1", "-", std::nullopt));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditCut", "Cu&t", "Cmd+X"));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditCopy", "&Copy", "Cmd+C"));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditPaste", "&Paste", "Cmd+V"));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditClear", "&Delete", ""));
  attach(*this, "EditMenu", makeItem<MenuItem>("UntitledMenu0", "-", std::nullopt));
  attach(*this, "EditMenu", makeItem<MenuItem>("EditSelectAll", "Select &All", "Cmd+A"));
}

namespace the {

Ref<::MenuBar1> MenuBar1() {
  static Ref<::MenuBar1> slot;
  if (!slot) {
    // A bar whose building fails is dropped; the next call starts afresh.
    auto bar = platform::New<::MenuBar1>();
    bar->Constructor();
    slot = bar;
  }
  return slot;
}

}  // namespace the
