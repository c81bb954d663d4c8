#include "platform/Menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>

#include "platform/Runtime.h"
#include "platform/Window.h"

#include "internal/Seam.h"
#include "qt/NativeWindow.h"

namespace platform {

namespace {

// "Cmd+X" names the platform's command key; the engine's "Ctrl" is that key
// on every platform (the Command key on macOS).
QKeySequence keySequence(const std::string& shortcut) {
  QString text = QString::fromStdString(shortcut);
  text.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"), Qt::CaseInsensitive);
  return QKeySequence::fromString(text, QKeySequence::PortableText);
}

void populateMenu(QMenu& menu, const MenuItem& parent) {
  for (int64 i = 0; i < parent.Count(); ++i) {
    Ref<MenuItem> item = parent.Item(i);
    if (item->Count() > 0) {
      QMenu* submenu = menu.addMenu(QString::fromStdString(item->Value()));
      submenu->menuAction()->setVisible(item->Visible());
      populateMenu(*submenu, *item);
      continue;
    }
    if (item->Value() == "-") {
      menu.addSeparator()->setVisible(item->Visible());
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item->Value()));
    if (item->Shortcut()) action->setShortcut(keySequence(*item->Shortcut()));
    action->setEnabled(item->AutoEnabled());
    action->setVisible(item->Visible());
    QObject::connect(action, &QAction::triggered,
                     [item] { Dispatch([&item] { item->Action(); }); });
  }
}

}  // namespace

MenuItem::MenuItem() {
  CheckUIThread();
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
    if (child->Name() == name) return child;
  }
  return nullptr;
}

Ref<MenuItem> MenuItem::Item(int64 index) const {
  CheckUIThread();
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

void PopulateMenuBar(QMenuBar& target, const MenuItem& bar) {
  target.clear();
  for (int64 i = 0; i < bar.Count(); ++i) {
    Ref<MenuItem> menu = bar.Item(i);
    QMenu* native = target.addMenu(QString::fromStdString(menu->Value()));
    native->menuAction()->setVisible(menu->Visible());
    populateMenu(*native, *menu);
  }
}

}  // namespace platform
