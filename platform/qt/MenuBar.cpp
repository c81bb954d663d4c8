/*
 * Builds Qt menus from the engine's MenuItem tree. Each top-level item becomes a menu, an item
 * with children a submenu, "-" a separator, and any other item an action. An action takes the
 * item's shortcut, enabled and visible state, and its trigger runs the item's Action through
 * Dispatch.
 */
#include "qt/NativeWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>

#include "platform/Runtime.h"

namespace platform {

namespace {

// "Cmd+X" names the platform's command key; the engine's "Ctrl" is that key
// on every platform (the Command key on macOS).
QKeySequence KeySequence(const std::string& shortcut) {
  QString text = QString::fromStdString(shortcut);
  // The match ignores case: "cmd+Q" becomes "Ctrl+Q".
  text.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"), Qt::CaseInsensitive);
  return QKeySequence::fromString(text, QKeySequence::PortableText);
}

void PopulateMenu(QMenu& menu, const MenuItem& parent) {
  for (int64 i = 0; i < parent.Count(); ++i) {
    Ref<MenuItem> item = parent.Item(i);
    if (item->Count() > 0) {
      QMenu* submenu = menu.addMenu(QString::fromStdString(item->Value()));
      submenu->menuAction()->setVisible(item->Visible());
      PopulateMenu(*submenu, *item);
      continue;
    }
    if (item->Value() == "-") {
      menu.addSeparator()->setVisible(item->Visible());
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item->Value()));
    if (item->Shortcut()) action->setShortcut(KeySequence(*item->Shortcut()));
    action->setEnabled(item->AutoEnabled());
    action->setVisible(item->Visible());
    // The Ref is copied into the connection, so each action carries its own item.
    QObject::connect(action, &QAction::triggered,
                     [item] { Dispatch([&item] { item->Action(); }); });
  }
}

}  // namespace

void PopulateMenuBar(QMenuBar& target, const MenuItem& bar) {
  // Clearing first makes a rebuilt bar replace the old menus rather than add to them.
  target.clear();
  for (int64 i = 0; i < bar.Count(); ++i) {
    Ref<MenuItem> menu = bar.Item(i);
    QMenu* native = target.addMenu(QString::fromStdString(menu->Value()));
    native->menuAction()->setVisible(menu->Visible());
    PopulateMenu(*native, *menu);
  }
}

}  // namespace platform
