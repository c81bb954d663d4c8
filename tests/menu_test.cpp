// Menus: the item tree, the seam that makes an item's construction fail, the
// framework's quit action, and the native menu bar a window shows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Menu.h"
#include "platform/Runtime.h"
#include "platform/Window.h"
#include "support/PlatformTesting.h"

using namespace platform;

namespace {

// Builds an item of the given type with its name and text, turns AutoEnabled on, and sets a
// shortcut only when one is passed; an empty string still counts as a shortcut, unlike none.
template <class Item = MenuItem>
Ref<Item> item(const char* name, const char* text,
               std::optional<std::string> shortcut = std::nullopt) {
  auto i = New<Item>();
  i->Name(name);
  i->Value(text);
  i->AutoEnabled(true);
  if (shortcut) i->Shortcut(*shortcut);
  return i;
}

TEST(Menu, ANewItemIsEmptyVisibleNotAutoEnabledAndHasNoShortcut) {
  auto i = New<MenuItem>();
  EXPECT_EQ(i->Name(), "");
  EXPECT_EQ(i->Value(), "");
  EXPECT_TRUE(i->Visible());
  EXPECT_FALSE(i->AutoEnabled());
  EXPECT_FALSE(i->Shortcut().has_value());
  EXPECT_EQ(i->Count(), 0);
  EXPECT_FALSE(i->Action()) << "a plain item handles nothing";
  // An empty shortcut is kept as a present empty value, so it stays distinct from no shortcut at
  // all.
  i->Shortcut("");
  EXPECT_EQ(i->Shortcut(), std::optional<std::string>(""));
}

TEST(Menu, ChildrenKeepTheirOrderAndAreFoundByName) {
  auto bar = New<MenuBar>();
  auto file = item("FileMenu", "&File");
  auto edit = item("EditMenu", "&Edit");
  bar->AddMenu(file);
  bar->AddMenu(edit);
  bar->Child("EditMenu")->AddMenu(item("EditUndo", "&Undo"));
  bar->Child("EditMenu")->AddMenu(item("EditCut", "Cu&t"));
  ASSERT_EQ(bar->Count(), 2);
  EXPECT_EQ(bar->Item(0), file);
  EXPECT_EQ(bar->Item(1), edit);
  EXPECT_EQ(bar->Child("FileMenu"), file);
  EXPECT_TRUE(bar->Child("EditUndo").IsNil()) << "only direct children are searched";
  EXPECT_TRUE(bar->Child("Missing").IsNil());
  ASSERT_EQ(edit->Count(), 2);
  EXPECT_EQ(edit->Item(1)->Name(), "EditCut");
  // Indexes outside 0 to Count()-1 throw; with two children, both 2 and -1 fail.
  EXPECT_THROW(edit->Item(2), RuntimeException);
  EXPECT_THROW(edit->Item(-1), RuntimeException);
  EXPECT_THROW(bar->AddMenu(nullptr), NilObjectException);
  // Child returns a nil Ref for an unknown name, and calling through that Ref throws
  // NilObjectException.
  EXPECT_THROW(bar->Child("Missing")->AddMenu(item("x", "x")), NilObjectException);
}

TEST(Menu, TheSeamFailsTheNthConstructionOnce) {
  // For each n, the seam lets n-1 constructions pass, fails the nth once, then lets the next one
  // pass. With n = 4, three MenuItems succeed, the QuitMenuItem throws, and the following MenuItem
  // succeeds.
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    platform::testing::FailMenuItemConstructionAfter(n);
    for (int i = 1; i < n; ++i) EXPECT_NO_THROW(New<MenuItem>());
    EXPECT_THROW(New<QuitMenuItem>(), RuntimeException);
    EXPECT_NO_THROW(New<MenuItem>());
  }
  // Arming with 3 and then with 0 must leave four constructions unharmed, so the 0 setting
  // replaces the earlier count rather than adding to it.
  platform::testing::FailMenuItemConstructionAfter(3);
  platform::testing::FailMenuItemConstructionAfter(0);
  for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(New<MenuItem>());
}

// Writes one line to stderr when closed, so the death test's expected output shows which windows
// were closed and in what order. A tag of "First" gives the name "FirstWin.FirstWin".
class ClosingWin : public Window {
 public:
  explicit ClosingWin(const char* tag)
      : Window(std::string(tag) + "Win." + tag + "Win"), tag_(tag) {}

 protected:
  void Event_Close() override { std::fprintf(stderr, "closed %s\n", tag_); }

 private:
  const char* tag_;
};

TEST(MenuDeathTest, TheQuitItemClosesTheOpenWindowsThenQuitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first timer runs the quit item's Action inside the loop. The child exits with
  // RuntimeExit's status only if Action returned true and no window is left open; otherwise it
  // exits with 70. The expected stderr requires First to be closed before Second.
  EXPECT_EXIT(
      {
        New<ClosingWin>("First")->Constructor();
        New<ClosingWin>("Second")->Constructor();
        auto quit = New<QuitMenuItem>();
        bool handled = false;
        QTimer::singleShot(0, qApp, [&] { Dispatch([&] { handled = quit->Action(); }); });
        // Ends the run with another status if the quit item does not.
        QTimer::singleShot(3000, qApp, [] { Quit(9); });
        RuntimeRun();
        std::exit(handled && OpenWindows().empty() ? RuntimeExit() : 70);
      },
      ::testing::ExitedWithCode(0), "closed First\nclosed Second\n");
}

// Counts each time it is chosen and returns true, which reports the choice as handled.
class RecordingItem : public MenuItem {
 public:
  bool Action() override {
    ++chosen;
    return true;
  }
  int chosen = 0;
};

class MenuWin : public Window {
 public:
  MenuWin(const char* title, bool menuBarVisible)
      : Window("MenuWin.MenuWin"), title_(title), visible_(menuBarVisible) {}

 protected:
  // One window class covers both cases, because the constructor's flag decides whether the menu
  // bar is shown.
  void Layout() override {
    SetProperties(*this, {{"Title", title_}, {"MenuBarVisible", visible_}, {"Visible", true}});
  }

 private:
  std::string title_;
  bool visible_;
};

// Returns the top-level QMainWindow whose title matches, or nullptr; the two test windows are told
// apart only by their titles.
QMainWindow* widgetTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* main = qobject_cast<QMainWindow*>(w);
    if (main && main->windowTitle() == title) return main;
  }
  return nullptr;
}

TEST(Menu, AWindowShowsTheApplicationsMenuBarAndAChoiceReachesTheItem) {
  auto bar = New<MenuBar>();
  bar->AddMenu(item("FileMenu", "&File", ""));
  bar->Child("FileMenu")->AddMenu(item<QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
  bar->AddMenu(item("EditMenu", "&Edit", ""));
  auto undo = item<RecordingItem>("EditUndo", "&Undo", "Cmd+Z");
  bar->Child("EditMenu")->AddMenu(undo);
  // A text of "-" becomes a separator, which is checked as editItems[1].
  bar->Child("EditMenu")->AddMenu(item("UntitledMenu1", "-"));
  auto clear = item("EditClear", "&Delete", "");
  // A hidden item still gets an action in the Qt menu, but that action is invisible, so the Edit
  // menu keeps three actions.
  clear->Visible(false);
  bar->Child("EditMenu")->AddMenu(clear);

  auto app = New<Application>();
  app->MenuBar(bar);
  EXPECT_EQ(app->MenuBar(), Ref<MenuBar>(bar));
  // The app stays registered only while the windows are built and is cleared before the checks, so
  // each window has taken the bar at construction.
  RuntimeRegisterAppObject(app);
  auto shown = New<MenuWin>("With menu bar", true);
  shown->Constructor();
  auto hidden = New<MenuWin>("Without menu bar", false);
  hidden->Constructor();
  RuntimeRegisterAppObject(nullptr);

  // With MenuBarVisible false, the QMainWindow gets no menu widget at all.
  EXPECT_EQ(widgetTitled("Without menu bar")->menuWidget(), nullptr);
  QMainWindow* widget = widgetTitled("With menu bar");
  ASSERT_NE(widget, nullptr);
  ASSERT_NE(widget->menuWidget(), nullptr);
  const QList<QAction*> menus = widget->menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(menus[1]->text(), "&Edit");

  const QList<QAction*> fileItems = menus[0]->menu()->actions();
  ASSERT_EQ(fileItems.size(), 1);
  EXPECT_EQ(fileItems[0]->text(), "&Quit");
  // The item's "Cmd+Q" is expected to arrive as Ctrl+Q in Qt's key sequence.
  EXPECT_EQ(fileItems[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  const QList<QAction*> editItems = menus[1]->menu()->actions();
  ASSERT_EQ(editItems.size(), 3);
  EXPECT_EQ(editItems[0]->text(), "&Undo");
  EXPECT_EQ(editItems[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_TRUE(editItems[0]->isEnabled());
  EXPECT_TRUE(editItems[1]->isSeparator());
  EXPECT_EQ(editItems[2]->text(), "&Delete");
  EXPECT_TRUE(editItems[2]->shortcut().isEmpty());
  EXPECT_FALSE(editItems[2]->isVisible());

  // Triggering the Qt action reaches the item's Action, so chosen goes from 0 to 1.
  editItems[0]->trigger();
  EXPECT_EQ(undo->chosen, 1);

  shown->Close();
  hidden->Close();
}

}  // namespace
